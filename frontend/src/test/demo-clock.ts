// A demo clock on Vitest's fake timers with a fixed pseudo-random sequence.
import type { DemoClock } from "../demo/server";

export function fakeClock(seed = 42): DemoClock {
  return {
    now: () => Date.now(),
    wallNow: () => Date.now(),
    setTimeout: (fn, ms) => void setTimeout(fn, ms),
    setInterval: (fn, ms) => void setInterval(fn, ms),
    random: () => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed / 2147483648;
    },
  };
}
