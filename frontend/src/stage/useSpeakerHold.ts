// The active speaker as a hook: follows the view, holding each choice for at least 1.5 s.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { stepSpeaker, type SpeakerHold } from "./layout";

/** The active speaker among `speaking` (others speaking, in call order); reset when `reset` changes. */
export function useSpeakerHold(speaking: readonly number[], reset: unknown): number | null {
  const hold = useRef<SpeakerHold>({ id: null, changedAt: -Infinity });
  const [active, setActive] = useState<number | null>(null);
  const [retry, setRetry] = useState(0);
  const key = speaking.join(",");
  const lastReset = useRef(reset);
  if (lastReset.current !== reset) {
    lastReset.current = reset;
    hold.current = { id: null, changedAt: -Infinity };
  }
  // The hold counts from the commit that shows a change, not from the decision before it: the render
  // in between waits its turn, longer under load, and would shorten the gap the viewer sees.
  useLayoutEffect(() => {
    if (active !== null && hold.current.id === active) hold.current = { ...hold.current, changedAt: performance.now() };
  }, [active]);
  useEffect(() => {
    // The list as of the key: a new array with the same people is no change.
    const ids = key === "" ? [] : key.split(",").map(Number);
    const r = stepSpeaker(hold.current, ids, performance.now());
    hold.current = r.hold;
    setActive(r.hold.id);
    if (r.retryIn === null) return;
    const t = setTimeout(() => setRetry((n) => n + 1), r.retryIn);
    return () => clearTimeout(t);
  }, [key, retry, reset]);
  return active;
}
