// CSS's cubic-bezier() timing functions, for pictures that a script draws frame by frame in step with
// the style's transitions.

/** The timing function cubic-bezier(`x1`, `y1`, `x2`, `y2`): progress (0..1) to eased progress. */
export function cubicBezier(x1: number, y1: number, x2: number, y2: number): (p: number) => number {
  const bez = (t: number, a: number, b: number) => 3 * (1 - t) * (1 - t) * t * a + 3 * (1 - t) * t * t * b + t * t * t;
  return (p: number) => {
    if (p <= 0) return 0;
    if (p >= 1) return 1;
    // x(t) rises monotonically for x1, x2 in 0..1, so bisection finds the t whose x is p.
    let lo = 0;
    let hi = 1;
    for (let i = 0; i < 24; i++) {
      const mid = (lo + hi) / 2;
      if (bez(mid, x1, x2) < p) lo = mid;
      else hi = mid;
    }
    return bez((lo + hi) / 2, y1, y2);
  };
}
