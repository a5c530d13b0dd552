// The View store: the newest View handed to every component (steady while only who speaks changes),
// the speaking set for the elements that show it, the dispatch of actions, and the levels ticker's
// hook for meters.
import { createContext, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { transport } from "../bridge";
import { preloadLaterParts } from "../kit/laterPart";
import type { Transport } from "../bridge/transport";
import { useMotionReduced } from "./appearance";
import { LevelTicker, setCurrentLevels, type Lane, type TickCallback } from "./levels";
import { SpeakingStore, speakingIds, steadyView } from "./speaking";
import { paceFadingChange } from "../kit/sharedFadeClock";
import type { Action, U32, UserView, View } from "./view";

const ViewContext = createContext<View | null>(null);
const SpeakingContext = createContext<SpeakingStore | null>(null);

/** Hands an action to the native side; returns nothing and is never awaited. */
export function dispatch(action: Action): void {
  transport.dispatch(action);
}

/**
 * Wraps the page: subscribes to the View when first shown and keeps the newest one. Until the first
 * View arrives it renders nothing. A View that changes only who speaks leaves the View handed to
 * components as it was and reaches only the speaking set's followers.
 */
export function StoreProvider({ children, source = transport }: { children: ReactNode; source?: Transport }) {
  const [view, setView] = useState<View | null>(null);
  const [speaking] = useState(() => new SpeakingStore(paceFadingChange));
  // Subscribed as the empty root commits rather than after its frame: the first View is asked for a
  // frame sooner, and the window's first drawing waits for it. Both updates land in one render.
  useLayoutEffect(
    () =>
      source.onState((next) => {
        speaking.publish(speakingIds(next.users));
        setView((prev) => steadyView(prev, next));
      }),
    [source, speaking],
  );
  const shown = view === null ? null : `${view.screen} ${view.conn.kind}`;
  // In the shell, each screen and connection kind is written to the console once a frame holding it
  // has been painted, so that whoever looks from outside (the shell's console copy) can wait for the
  // window to show it: after the commit's frame the page's later parts are fetched, and the parts that
  // waited for their chunks draw in a render of their own, painted within the next two frames. A kind
  // replaced before then is not written.
  useLayoutEffect(() => {
    if (shown === null || source.kind !== "shell") return;
    let live = true;
    let frame = 0;
    const after = (frames: number, then: () => void): void => {
      frame = requestAnimationFrame(() => (frames > 1 ? after(frames - 1, then) : then()));
    };
    after(1, () =>
      preloadLaterParts().then(
        () => live && after(3, () => console.info(`page drawn: ${shown}`)),
        () => {},
      ),
    );
    return () => {
      live = false;
      cancelAnimationFrame(frame);
    };
  }, [shown, source]);
  if (view === null) return null;
  return (
    <SpeakingContext.Provider value={speaking}>
      <ViewContext.Provider value={view}>{children}</ViewContext.Provider>
    </SpeakingContext.Provider>
  );
}

/**
 * The newest View; the component is drawn again whenever a View with more changed than who speaks
 * arrives. A user's `speaking` in it may be older than the newest: ask useUserSpeaking or
 * useSpeakingUsers.
 */
export function useView(): View {
  const view = useContext(ViewContext);
  if (view === null) throw new Error("useView outside StoreProvider");
  return view;
}

const noStore = () => () => {};

/**
 * The ids of those of `users` the speaking set holds, joined in their order, or of those whose records
 * say they speak outside a StoreProvider; with `any`, only whether there is one ("1" or ""). A component
 * is drawn again only when this text changes.
 */
function useSpeakingKey(users: readonly Pick<UserView, "id" | "speaking">[], any: boolean): string {
  const store = useContext(SpeakingContext);
  return useSyncExternalStore(store ? store.subscribe : noStore, () => {
    let key = "";
    for (const u of users) {
      if (!(store ? store.ids.has(u.id) : u.speaking)) continue;
      if (any) return "1";
      key += key === "" ? String(u.id) : `,${u.id}`;
    }
    return key;
  });
}

/** Whether `user` speaks now; the component is drawn again only when that changes. */
export function useUserSpeaking(user: Pick<UserView, "id" | "speaking"> | null | undefined): boolean {
  return useSpeakingKey(user ? [user] : [], true) !== "";
}

/** Whether any of `users` speaks now; the component is drawn again only when that changes. */
export function useAnySpeaking(users: readonly Pick<UserView, "id" | "speaking">[]): boolean {
  return useSpeakingKey(users, true) !== "";
}

/** Those of `users` who speak now, in their order; the component is drawn again only when they change. */
export function useSpeakingUsers<T extends Pick<UserView, "id" | "speaking">>(users: readonly T[]): T[] {
  const key = useSpeakingKey(users, false);
  return useMemo(() => {
    const ids = new Set<U32>(key === "" ? [] : key.split(",").map(Number));
    return users.filter((u) => ids.has(u.id));
  }, [key, users]);
}

/** The page's one levels ticker, on animation frames, waiting on a timer between passes. */
export const levelTicker = new LevelTicker({
  requestFrame: (cb) => requestAnimationFrame(cb),
  wait: (cb, ms) => void setTimeout(cb, ms),
  now: () => performance.now(),
  dispatch,
});

/** Subscribes to levels for the page's lifetime; every delivery starts the ticker when idle. */
export function startLevels(source: Transport = transport): void {
  source.onLevels((levels) => {
    setCurrentLevels(levels);
    levelTicker.start();
  });
}

/**
 * Registers a meter callback for the component's lifetime, in `lane`. With `followsMotion` and motion
 * reduced, or while `off` (the shell draws the meter), it is not registered at all.
 */
export function useLevelTicker(callback: TickCallback, followsMotion = false, lane: Lane = "pass", off = false): void {
  const reduced = useMotionReduced();
  const ref = useRef(callback);
  ref.current = callback;
  const skip = (followsMotion && reduced) || off;
  useEffect(() => {
    if (skip) {
      levelTicker.computeWanted();
      return;
    }
    return levelTicker.register((dt) => ref.current(dt), lane);
  }, [skip, lane]);
  useEffect(() => levelTicker.start());
}
