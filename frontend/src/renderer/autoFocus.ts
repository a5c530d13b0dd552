// `autoFocus` as React runs it: an element drawn with it takes the focus once, when the commit that
// adds it is done. preact would only set the attribute, which a browser honours at page load and in
// a dialog shown as modal, never for an element added later.
import "preact/compat";
import { options, type VNode } from "preact";

// The renderer's internal names: `__e` is a vnode's element, `__c` the hook run once a commit is done.
type Drawn = VNode & { __e?: Element | null };
interface Internal {
  __c?(root: VNode, queue: unknown[]): void;
}

const asked = new WeakSet<VNode>();
const done = new WeakSet<Element>();
let waiting: HTMLElement[] = [];

const vnodeHook = options.vnode;
options.vnode = (vnode: VNode) => {
  if (typeof vnode.type === "string") {
    const props = vnode.props as { autoFocus?: unknown; autofocus?: unknown };
    if (props.autoFocus !== undefined || props.autofocus !== undefined) {
      if (props.autoFocus || props.autofocus) asked.add(vnode);
      delete props.autoFocus;
      delete props.autofocus;
    }
  }
  vnodeHook?.(vnode);
};

const diffed = options.diffed;
options.diffed = (vnode: VNode) => {
  const element = (vnode as Drawn).__e;
  if (asked.has(vnode) && element instanceof HTMLElement && !done.has(element)) {
    done.add(element);
    waiting.push(element);
  }
  diffed?.(vnode);
};

const hooks = options as typeof options & Internal;
const commit = hooks.__c;
hooks.__c = (root, queue) => {
  commit?.(root, queue);
  if (waiting.length === 0) return;
  const focus = waiting;
  waiting = [];
  for (const element of focus) if (element.isConnected) element.focus();
};
