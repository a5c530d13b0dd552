// One watch per document of what may move the page's elements: transitions and animations that start
// or end, scrolls, resizes and changes of the element tree. Every hand-over that follows elements'
// boxes for the shell (the native tiles, the shell's meters) subscribes to it instead of listening for
// itself; each says which changes of the tree it wants, and the one mutation observer watches what
// any subscriber wants.
//
//   const stop = watchMotion(document, { tree: { subtree: false, childList: false, attributes: ["data-theme"] }, on: (e) => ... });

export type MotionEvent =
  | { type: "transitionstart" | "transitionend"; target: EventTarget | null; property: string }
  | { type: "animationstart"; target: EventTarget | null }
  | { type: "scroll" | "resize" }
  | { type: "tree"; records: MutationRecord[] };

/** The changes of the element tree a subscriber wants: below the root or on it alone, added and
 * removed elements, and changes of these attributes. */
export interface TreeWish {
  subtree: boolean;
  childList: boolean;
  attributes: string[];
}

export interface MotionSubscriber {
  on(event: MotionEvent): void;
  tree?: TreeWish;
}

class Watch {
  private readonly subscribers = new Set<MotionSubscriber>();
  private readonly observer: MutationObserver;

  constructor(private readonly doc: Document) {
    const view = doc.defaultView;
    const send = (event: MotionEvent) => {
      for (const s of [...this.subscribers]) s.on(event);
    };
    for (const type of ["transitionstart", "transitionend"] as const)
      doc.addEventListener(type, (e) => send({ type, target: e.target, property: (e as TransitionEvent).propertyName }), true);
    doc.addEventListener("animationstart", (e) => send({ type: "animationstart", target: e.target }), true);
    doc.addEventListener("scroll", () => send({ type: "scroll" }), true);
    view?.addEventListener("resize", () => send({ type: "resize" }));
    this.observer = new (view?.MutationObserver ?? MutationObserver)((records) => {
      const root = doc.documentElement;
      for (const s of [...this.subscribers]) {
        const wish = s.tree;
        if (!wish) continue;
        // Each subscriber gets the changes it asked for, whatever the others asked.
        const wanted = records.filter(
          (r) => (wish.subtree || r.target === root) && (r.type === "childList" ? wish.childList : r.attributeName !== null && wish.attributes.includes(r.attributeName)),
        );
        if (wanted.length > 0) s.on({ type: "tree", records: wanted });
      }
    });
  }

  add(s: MotionSubscriber): () => void {
    this.subscribers.add(s);
    this.observe();
    return () => {
      if (this.subscribers.delete(s)) this.observe();
    };
  }

  /** Observes the union of what the subscribers want of the tree. */
  private observe(): void {
    const wishes = [...this.subscribers].flatMap((s) => (s.tree ? [s.tree] : []));
    const attributes = [...new Set(wishes.flatMap((w) => w.attributes))];
    const childList = wishes.some((w) => w.childList);
    this.observer.disconnect();
    if (!childList && attributes.length === 0) return;
    this.observer.observe(this.doc.documentElement, {
      subtree: wishes.some((w) => w.subtree),
      childList,
      ...(attributes.length > 0 ? { attributes: true, attributeFilter: attributes } : {}),
    });
  }
}

const watches = new WeakMap<Document, Watch>();

/** Subscribes to what moves `doc`'s elements; returns the function that ends the subscription. */
export function watchMotion(doc: Document, subscriber: MotionSubscriber): () => void {
  let watch = watches.get(doc);
  if (!watch) {
    watch = new Watch(doc);
    watches.set(doc, watch);
  }
  return watch.add(subscriber);
}
