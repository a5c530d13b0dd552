// The page's own events between components that do not hold each other: the composer, the message
// list, the profile card, the search box and the rail drawer. One typed emitter instead of window
// events, so a name or a payload that does not exist fails to compile.
//
//   const off = pageEvents.on("mention", (person) => insert(person));
//   pageEvents.emit("mention", { id: 7, name: "Ayşe" });
//   off();
import type { PersonView } from "../store/view";

export interface PageEventMap {
  /** Put a mention of this person into the composer (a Shift+click on a name, the profile card). */
  mention: Pick<PersonView, "id" | "name">;
  /** Give the composer's box the keyboard. */
  focusComposer: void;
  /** The user sent a message: the list stands at the bottom. */
  sent: void;
  /** Acknowledge the unread divider and jump to the newest message. */
  jumpToPresent: void;
  /** Focus and select the text channel page's search box. */
  search: void;
  /** Open the channel rail's drawer (narrow windows). */
  openRail: void;
}

type Listener<T> = (payload: T) => void;

/** A typed emitter: listeners run in the order they were added; one added or removed while an event
 * is delivered takes effect from the next event. */
export class Emitter<M> {
  private listeners: { [K in keyof M]?: Listener<M[K]>[] } = {};

  /** Adds `listener` for `name`; returns the function that removes it again. */
  on<K extends keyof M>(name: K, listener: Listener<M[K]>): () => void {
    this.listeners[name] = [...(this.listeners[name] ?? []), listener];
    return () => {
      this.listeners[name] = (this.listeners[name] ?? []).filter((l) => l !== listener);
    };
  }

  /** Delivers `payload` to every listener of `name`. */
  emit<K extends keyof M>(name: K, ...payload: M[K] extends void ? [] : [M[K]]): void {
    for (const l of this.listeners[name] ?? []) l(payload[0] as M[K]);
  }
}

/** The page's one emitter. */
export const pageEvents = new Emitter<PageEventMap>();
