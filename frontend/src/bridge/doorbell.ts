// The page's side of the snapshot doorbell: every ring of a slot's event pulls the newest snapshot
// with the command `latest`, never more than one pull at a time per slot; rings during a pull
// coalesce into exactly one further pull. A ring that carries the snapshot itself (the levels' do) is
// taken as it is, with no pull. A reply may give the snapshot as a change against the last one
// delivered (the View's do); the subscriber's `rebuild` makes the complete snapshot of it, and a
// change that does not rebuild is dropped for one pull of the whole snapshot.
import { isChangeReply } from "./snapshot-change";
import { subscribe } from "./subscribe";

export type Slot = "state" | "levels";

export interface DoorbellShell {
  invoke(command: "latest", args: { kind: Slot; seen: number }): Promise<unknown>;
  listen(event: Slot, handler: (payload: unknown) => void): Promise<() => void>;
}

function isRecord(reply: unknown): reply is { seq: number; value: unknown } {
  return (
    typeof reply === "object" &&
    reply !== null &&
    typeof (reply as { seq?: unknown }).seq === "number" &&
    "value" in reply
  );
}

/**
 * Starts pulling the slot: once at once, and again on every ring that carries no snapshot. Each
 * snapshot pulled or carried goes to `deliver`, in increasing sequence order. A reply in the change
 * form goes to `rebuild`, which answers the complete snapshot against the last one delivered or throws
 * when the change does not read; without `rebuild` such a reply is not read. Returns the cancel
 * function.
 */
export function startDoorbellPull<T>(
  shell: DoorbellShell,
  slot: Slot,
  deliver: (value: T) => void,
  rebuild?: (change: unknown) => T,
): () => void {
  let seen = 0;
  let busy = false;
  let again = false;
  let closed = false;
  // A change did not rebuild: the next pull asks for the whole snapshot (seen 0).
  let whole = false;
  // Once a ring has carried a snapshot, a pull that was on its way may answer an older one.
  let carried = false;

  const take = (record: { seq: number; value: unknown }): void => {
    seen = record.seq;
    try {
      deliver(record.value as T);
    } catch (err) {
      console.error("latest", slot, "subscriber failed", err);
    }
  };

  const ring = (payload: unknown): void => {
    if (!isRecord(payload)) return pull();
    carried = true;
    if (payload.seq > seen) take(payload);
  };

  // A change against the snapshot this pull said it held: the complete snapshot, or null (and one
  // whole pull to follow, unless this pull was one) when it does not rebuild.
  const rebuilt = (reply: { seq: number; base: unknown }, asked: number): { seq: number; value: unknown } | null => {
    try {
      if (!rebuild || asked === 0 || reply.base !== asked || asked !== seen) throw new Error("not against the snapshot held");
      return { seq: reply.seq, value: rebuild(reply) };
    } catch (err) {
      console.warn("latest", slot, "change", err);
      whole = asked !== 0;
      return null;
    }
  };

  const pull = (): void => {
    if (busy) {
      again = true;
      return;
    }
    busy = true;
    const asked = whole ? 0 : seen;
    whole = false;
    shell
      .invoke("latest", { kind: slot, seen: asked })
      .then(
        (reply) => {
          if (closed) return;
          const record = isChangeReply(reply) ? rebuilt(reply, asked) : reply;
          if (!isRecord(record) || (carried && record.seq <= seen)) return;
          take(record);
        },
        (err) => console.warn("latest", slot, err),
      )
      .finally(() => {
        busy = false;
        if ((again || whole) && !closed) {
          again = false;
          pull();
        }
      });
  };

  const listener = subscribe(() => shell.listen(slot, (payload) => {
        if (!closed) ring(payload);
      }), slot);
  pull();
  return () => {
    closed = true;
    listener.cancel();
  };
}
