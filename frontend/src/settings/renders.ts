// Counts how often a component draws, in `window.__renders` by name: the browser tests read it to
// show that level-driven elements move without redrawing the dialog around them.

declare global {
  interface Window {
    __renders?: Record<string, number>;
  }
}

/** Counts one render of `name`. */
export function countRender(name: string): void {
  if (typeof window === "undefined") return;
  const all = (window.__renders ??= {});
  all[name] = (all[name] ?? 0) + 1;
}
