// Asking the sender for a key frame, at most once per second whatever asks for it.

export const KEYFRAME_GAP_MS = 1000;

export class KeyframeLimiter {
  private last = -Infinity;

  constructor(
    private readonly ask: () => void,
    private readonly now: () => number,
  ) {}

  /** Asks unless the last request is less than a second old; returns whether it asked. */
  request(): boolean {
    const t = this.now();
    if (t - this.last < KEYFRAME_GAP_MS) return false;
    this.last = t;
    this.ask();
    return true;
  }
}
