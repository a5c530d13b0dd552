// Work that the first frame need not wait for: parts of a view the window does not show at first
// (rows below the fold, lines above the viewport) are drawn once the frame that shows the rest is on
// screen. The engine starts the next animation frame only once the previous one is shown, so that
// frame's start is the signal; a timer from there keeps the work out of its own frame as well.
import { useEffect, useState } from "react";

/** Calls `then` once the frame after the next one has started; returns what cancels it. */
export function afterFirstFrame(then: () => void): () => void {
  let timer = 0;
  let frame = requestAnimationFrame(() => {
    frame = requestAnimationFrame(() => {
      frame = 0;
      timer = window.setTimeout(then);
    });
  });
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

/** False in the component's first frame, true from just after it (see `afterFirstFrame`). */
export function useAfterFirstFrame(): boolean {
  const [after, setAfter] = useState(false);
  useEffect(() => (after ? undefined : afterFirstFrame(() => setAfter(true))), [after]);
  return after;
}
