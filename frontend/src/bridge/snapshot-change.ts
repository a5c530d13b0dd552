// A snapshot the shell sent as a change against the one the page holds (BRIDGE.md, `latest`): the
// members it names are replaced, a list of records named in `rows` is made of runs of the held list's
// records and records given whole, and every other member is the held snapshot's own object. What
// comes out is the complete snapshot, equal to the one the shell holds, sharing every unchanged part
// with the held one.

import type { ChangeReply } from "./shell-api";

type Fields = Record<string, unknown>;

const isFields = (v: unknown): v is Fields => typeof v === "object" && v !== null && !Array.isArray(v);

/** Whether a `latest` reply is in the change form (it names a `base` and carries no `value`). */
export function isChangeReply(reply: unknown): reply is Pick<ChangeReply, "seq"> & { base: unknown } {
  return isFields(reply) && typeof reply.seq === "number" && "base" in reply && !("value" in reply);
}

/**
 * The complete snapshot that `reply` describes against `held` (the snapshot numbered `reply.base`).
 * Throws an Error saying what does not read: a change that names a member `held` lacks, a member in
 * both parts, rows for a member that is not a list, a row that is neither a record nor a run `[i, n]`
 * inside the held list. Neither argument is modified.
 */
export function applyChange<T>(held: T | null, reply: unknown): T {
  if (!isFields(held)) throw new Error("no snapshot to change");
  if (!isFields(reply) || !isFields(reply.change) || !isFields(reply.rows)) throw new Error("not a change");
  const { change, rows } = reply;
  for (const key of Object.keys(change)) {
    if (!Object.hasOwn(held, key)) throw new Error(`change of an unknown member ${key}`);
    if (Object.hasOwn(rows, key)) throw new Error(`member ${key} changed twice`);
  }
  for (const key of Object.keys(rows)) {
    if (!Object.hasOwn(held, key)) throw new Error(`rows of an unknown member ${key}`);
  }
  const entries = Object.keys(held).map((key): [string, unknown] => {
    if (Object.hasOwn(rows, key)) return [key, listOf(held[key], rows[key], key)];
    if (Object.hasOwn(change, key)) return [key, change[key]];
    return [key, held[key]];
  });
  // fromEntries defines each member as data, so a member named "__proto__" stays a member.
  return Object.fromEntries(entries) as T;
}

function listOf(was: unknown, rows: unknown, key: string): unknown[] {
  if (!Array.isArray(was) || !Array.isArray(rows)) throw new Error(`rows of ${key} against a value that is not a list`);
  const out: unknown[] = [];
  for (const row of rows) {
    if (isFields(row)) {
      out.push(row);
      continue;
    }
    if (!isRun(row, was.length)) throw new Error(`a row of ${key} that does not read`);
    const [from, count] = row;
    for (let i = from; i < from + count; i++) out.push(was[i]);
  }
  return out;
}

function isRun(row: unknown, length: number): row is [number, number] {
  if (!Array.isArray(row) || row.length !== 2) return false;
  const [from, count] = row as unknown[];
  return (
    Number.isInteger(from) &&
    Number.isInteger(count) &&
    (from as number) >= 0 &&
    (count as number) >= 1 &&
    (from as number) + (count as number) <= length
  );
}
