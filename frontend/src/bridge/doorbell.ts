// The page's side of the snapshot doorbell: every ring of a slot's event pulls the newest snapshot
// with the command `latest`, never more than one pull at a time per slot; rings during a pull
// coalesce into exactly one further pull.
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
 * Starts pulling the slot: once at once, and again on every ring. Each snapshot pulled goes to
 * `deliver`, in increasing sequence order. Returns the cancel function.
 */
export function startDoorbellPull<T>(shell: DoorbellShell, slot: Slot, deliver: (value: T) => void): () => void {
  let seen = 0;
  let busy = false;
  let again = false;
  let closed = false;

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
          if (closed || !isRecord(reply)) return;
          seen = reply.seq;
          try {
            deliver(reply.value as T);
          } catch (err) {
            console.error("latest", slot, "subscriber failed", err);
          }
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

  const listener = subscribe(() => shell.listen(slot, () => pull()), slot);
  pull();
  return () => {
    closed = true;
    listener.cancel();
  };
}
