// The page's side of the snapshot doorbell: every ring of a slot's event pulls the newest snapshot
// with the command `latest`, never more than one pull at a time per slot; rings during a pull
// coalesce into exactly one further pull. A ring that carries the snapshot itself (the levels' do) is
// taken as it is, with no pull.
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
 * snapshot pulled or carried goes to `deliver`, in increasing sequence order. Returns the cancel
 * function.
 */
export function startDoorbellPull<T>(shell: DoorbellShell, slot: Slot, deliver: (value: T) => void): () => void {
  let seen = 0;
  let busy = false;
  let again = false;
  let closed = false;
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

  const pull = (): void => {
    if (busy) {
      again = true;
      return;
    }
    busy = true;
    shell
      .invoke("latest", { kind: slot, seen })
      .then(
        (reply) => {
          if (closed || !isRecord(reply) || (carried && reply.seq <= seen)) return;
          take(reply);
        },
        (err) => console.warn("latest", slot, err),
      )
      .finally(() => {
        busy = false;
        if (again && !closed) {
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
