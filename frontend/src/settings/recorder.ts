// What one key press means to the push-to-talk key recorder while it records.
import { acceleratorFromEvent, acceleratorProblem, type KeyLike } from "../keys/accelerator";

export type RecordedKey = { kind: "cancel" } | { kind: "ignore" } | { kind: "warn"; text: string } | { kind: "take"; key: string };

/** The outcome of a key press while recording: Escape alone cancels, a modifier alone is ignored. */
export function recordKey(e: KeyLike & { key: string }, isMac: boolean): RecordedKey {
  if (e.key === "Escape" && !e.ctrlKey && !e.altKey && !e.shiftKey && !e.metaKey) return { kind: "cancel" };
  const key = acceleratorFromEvent(e);
  if (key === null) return { kind: "ignore" };
  const problem = acceleratorProblem(key, isMac);
  return problem === null ? { kind: "take", key } : { kind: "warn", text: problem };
}
