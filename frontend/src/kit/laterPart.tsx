// Components kept in chunks of their own. A later part is drawn through React's lazy loading until its
// chunk has arrived, and directly from then on, so that once fetched it never suspends; an instance
// keeps the way it was first drawn, so the chunk's arrival never remounts it. A waiting part never
// suspends at all: it draws nothing until its chunk has arrived. Every part is fetched once the page's
// first frame is drawn (`preloadLaterParts`), so that showing one later rarely waits for its chunk.
import { lazy, useEffect, useState, type ComponentType, type ReactNode } from "react";

export interface LaterPart<P extends object> {
  (props: P): ReactNode;
  /** Fetches the chunk; resolves once the component can be drawn directly. */
  preload(): Promise<unknown>;
}

const parts: { preload(): Promise<unknown> }[] = [];

/** Fetches the chunk of every part made so far. */
export function preloadLaterParts(): Promise<unknown> {
  return Promise.all(parts.map((p) => p.preload()));
}

/** One chunk's component, fetched once; a failed fetch may be tried again. */
function chunk<M, P extends object>(load: () => Promise<M>, pick: (module: M) => ComponentType<P>) {
  let loaded: ComponentType<P> | null = null;
  let loading: Promise<ComponentType<P>> | null = null;
  const fetch = () =>
    (loading ??= load().then(
      (m) => (loaded = pick(m)),
      (err: unknown) => {
        loading = null;
        throw err;
      },
    ));
  return { fetch, loaded: () => loaded };
}

export function laterPart<M, P extends object>(load: () => Promise<M>, pick: (module: M) => ComponentType<P>): LaterPart<P> {
  const { fetch, loaded } = chunk(load, pick);
  const Lazy = lazy(() => fetch().then((component) => ({ default: component })));
  const Part = ((props: P) => {
    const [Direct] = useState(loaded);
    return Direct ? <Direct {...props} /> : <Lazy {...props} />;
  }) as LaterPart<P>;
  Part.preload = fetch;
  parts.push(Part);
  return Part;
}

/**
 * A part for what shows on a user's action or a later View: nothing until its chunk has arrived (the
 * first draw fetches it when the page has not yet), then the component, with no boundary and none of
 * React's reveal delays.
 */
export function waitingPart<M, P extends object>(load: () => Promise<M>, pick: (module: M) => ComponentType<P>): LaterPart<P> {
  const { fetch, loaded } = chunk(load, pick);
  const Part = ((props: P) => {
    const [Component, setComponent] = useState(loaded);
    useEffect(() => {
      if (Component) return;
      let live = true;
      fetch().then(
        (c) => live && setComponent(() => c),
        () => {},
      );
      return () => {
        live = false;
      };
    }, [Component]);
    return Component ? <Component {...props} /> : null;
  }) as LaterPart<P>;
  Part.preload = fetch;
  parts.push(Part);
  return Part;
}
