// A component kept in a chunk of its own: drawn through React's lazy loading until its chunk has
// arrived, and directly from then on, so that once fetched it never suspends. An instance keeps the
// way it was first drawn, so the chunk's arrival never remounts it.
import { lazy, useState, type ComponentType, type ReactNode } from "react";

export interface LaterPart<P extends object> {
  (props: P): ReactNode;
  /** Fetches the chunk; resolves once the component can be drawn directly. */
  preload(): Promise<unknown>;
}

export function laterPart<M, P extends object>(load: () => Promise<M>, pick: (module: M) => ComponentType<P>): LaterPart<P> {
  let loaded: ComponentType<P> | null = null;
  let loading: Promise<ComponentType<P>> | null = null;
  const fetch = () => (loading ??= load().then((m) => (loaded = pick(m))));
  const Lazy = lazy(() => fetch().then((component) => ({ default: component })));
  const Part = ((props: P) => {
    const [Direct] = useState(() => loaded);
    return Direct ? <Direct {...props} /> : <Lazy {...props} />;
  }) as LaterPart<P>;
  Part.preload = fetch;
  return Part;
}
