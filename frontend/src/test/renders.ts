// Counts the components the renderer draws, by name, for tests that check what a change re-renders.
import { options, type VNode } from "preact";

type Hooks = typeof options & { __r?(vnode: VNode): void };

/**
 * Starts counting every component drawn from now on; `stop()` puts the renderer's hook back.
 * `counts` maps a component's name (its displayName, else its function's name) to its draws.
 */
export function countRenders(): { counts: Map<string, number>; reset(): void; stop(): void } {
  const hooks = options as Hooks;
  const before = hooks.__r;
  const counts = new Map<string, number>();
  hooks.__r = (vnode) => {
    const type = vnode.type as unknown;
    if (typeof type === "function") {
      const name = (type as { displayName?: string }).displayName ?? type.name;
      counts.set(name, (counts.get(name) ?? 0) + 1);
    }
    before?.(vnode);
  };
  return {
    counts,
    reset: () => counts.clear(),
    stop: () => {
      hooks.__r = before;
    },
  };
}
