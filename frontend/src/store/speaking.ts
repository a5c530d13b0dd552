// Who is speaking, kept apart from the rest of the View. In a lively call the speaking set changes
// several times a second while nothing else does; handed out inside the View, every change would draw
// the whole page again. The store therefore hands components a steady View, which stays the same
// object while only `speaking` changes, and the speaking set here, which the few elements that show
// it (a ring, a dot, a line of text) follow on their own.
import type { U32, UserView, View } from "./view";

/** The ids of the users whose record says they speak. */
export function speakingIds(users: readonly UserView[]): ReadonlySet<U32> {
  const ids = new Set<U32>();
  for (const u of users) if (u.speaking) ids.add(u.id);
  return ids;
}

function sameSet(a: ReadonlySet<U32>, b: ReadonlySet<U32>): boolean {
  if (a.size !== b.size) return false;
  for (const id of a) if (!b.has(id)) return false;
  return true;
}

/** Whether two user records are equal in every field but `speaking` (fields compared as they are, by identity). */
function sameButSpeaking(a: UserView, b: UserView): boolean {
  const keys = Object.keys(b) as (keyof UserView)[];
  if (keys.length !== Object.keys(a).length) return false;
  return keys.every((k) => k === "speaking" || Object.is(a[k], b[k]));
}

/**
 * The View to hand components for `next`, given the one handed out before (`prev`): `prev` itself when
 * `next` differs from it only in users' `speaking`; otherwise `next` with each user record that differs
 * from prev's only in `speaking` replaced by prev's record. The parts of `next` are compared by identity,
 * as successive Views share their unchanged parts (share.ts). A user's `speaking` in the steady View may
 * therefore be older than the newest: who speaks is the speaking set's to say.
 */
export function steadyView(prev: View | null, next: View): View {
  if (prev === null || prev === next) return next;
  const users = steadyUsers(prev.users, next.users);
  const keys = Object.keys(next) as (keyof View)[];
  const same =
    users === prev.users &&
    keys.length === Object.keys(prev).length &&
    keys.every((k) => k === "users" || Object.is(prev[k], next[k]));
  if (same) return prev;
  return users === next.users ? next : { ...next, users };
}

function steadyUsers(prev: readonly UserView[], next: UserView[]): UserView[] {
  let byId: Map<U32, UserView> | null = null;
  let out: UserView[] | null = null;
  let same = prev.length === next.length;
  for (let i = 0; i < next.length; i++) {
    const u = next[i];
    let was: UserView | undefined = prev[i];
    if (was?.id !== u.id) {
      byId ??= new Map(prev.map((p) => [p.id, p]));
      was = byId.get(u.id);
    }
    const kept = was !== undefined && (was === u || sameButSpeaking(was, u)) ? was : u;
    if (kept !== prev[i]) same = false;
    if (kept !== u) {
      out ??= next.slice();
      out[i] = kept;
    }
  }
  if (same) return prev as UserView[];
  return out ?? next;
}

/**
 * The speaking set of the page: the newest ids, and who to tell when they change. `pace` runs each
 * change of the set, at once (the default) or later (on the page's fade clock, paceFadingChange); ids
 * published meanwhile join the change waiting, which then takes the newest.
 */
export class SpeakingStore {
  #ids: ReadonlySet<U32> = new Set();
  #next: ReadonlySet<U32> | null = null;
  readonly #listeners = new Set<() => void>();

  constructor(private readonly pace: (change: () => void) => void = (change) => change()) {}

  /** The ids speaking now (a change still waiting for its pace not yet among them). */
  get ids(): ReadonlySet<U32> {
    return this.#ids;
  }

  /** Takes the ids of the newest View; tells every listener, when the pace runs the change, if they differ from the ones held. */
  publish(ids: ReadonlySet<U32>): void {
    const waiting = this.#next !== null;
    if (!waiting && sameSet(this.#ids, ids)) return;
    this.#next = ids;
    if (!waiting) this.pace(() => this.#apply());
  }

  #apply(): void {
    const next = this.#next ?? this.#ids;
    this.#next = null;
    if (sameSet(this.#ids, next)) return;
    this.#ids = next;
    for (const listener of [...this.#listeners]) listener();
  }

  /** Calls `listener` after each change until the returned function is called. */
  subscribe = (listener: () => void): (() => void) => {
    this.#listeners.add(listener);
    return () => void this.#listeners.delete(listener);
  };
}
