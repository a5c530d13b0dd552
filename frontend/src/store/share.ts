// Structural sharing between successive snapshots. The native side sends each View whole, parsed
// afresh, so without this every chat line, person and channel is a new object in every View: the
// memoized rows (which compare by identity) draw all their lines again on every message, and each
// snapshot leaves a full copy of the chat behind for the collector. Sharing keeps the previous
// snapshot's object for every part that is equal to it, so only what changed is new.

/**
 * `next` with every part that is deeply equal to the corresponding part of `prev` replaced by prev's
 * object; `prev` itself when the two are equal. Elements of arrays are paired by index, or by their
 * numeric `id` when the element at that index has another one (a chat window sliding by a line).
 * Neither argument is modified; parts that changed are new objects holding the shared parts.
 */
export function shareUnchanged<T>(prev: unknown, next: T): T {
  return share(prev, next) as T;
}

type Fields = Record<string, unknown>;

const isRecord = (v: unknown): v is Fields => typeof v === "object" && v !== null && !Array.isArray(v);

function share(prev: unknown, next: unknown): unknown {
  if (Object.is(prev, next)) return prev;
  if (Array.isArray(next)) return Array.isArray(prev) ? shareArray(prev, next) : next;
  if (isRecord(next) && isRecord(prev)) return shareFields(prev, next);
  return next;
}

function shareFields(prev: Fields, next: Fields): Fields {
  let out: Fields | null = null;
  let same = true;
  let count = 0;
  for (const key of Object.keys(next)) {
    count++;
    const value = next[key];
    const had = Object.hasOwn(prev, key);
    const kept = had ? share(prev[key], value) : value;
    if (!had || kept !== prev[key]) same = false;
    if (kept !== value) {
      out ??= { ...next };
      out[key] = kept;
    }
  }
  if (same && count === Object.keys(prev).length) return prev;
  return out ?? next;
}

const idOf = (v: unknown): unknown => (isRecord(v) ? v.id : undefined);

function shareArray(prev: unknown[], next: unknown[]): unknown[] {
  let byId: Map<unknown, unknown> | null = null;
  let out: unknown[] | null = null;
  let same = prev.length === next.length;
  for (let i = 0; i < next.length; i++) {
    const value = next[i];
    let partner = i < prev.length ? prev[i] : undefined;
    const id = idOf(value);
    if (typeof id === "number" && idOf(partner) !== id) {
      byId ??= indexById(prev);
      partner = byId.get(id);
    }
    const kept = partner === undefined ? value : share(partner, value);
    if (kept !== prev[i]) same = false;
    if (kept !== value) {
      out ??= next.slice();
      out[i] = kept;
    }
  }
  if (same) return prev;
  return out ?? next;
}

function indexById(items: unknown[]): Map<unknown, unknown> {
  const map = new Map<unknown, unknown>();
  for (const item of items) {
    const id = idOf(item);
    if (typeof id === "number" && !map.has(id)) map.set(id, item);
  }
  return map;
}
