// Theme and motion: the preferences, their effect on the root element's attributes, and the hooks.
import { useCallback, useEffect, useState, useSyncExternalStore } from "react";
import { MOTION_KEY, THEME_KEY } from "./prefs";
import { readRaw, writeRaw } from "./storage";

export type ThemePref = "system" | "light" | "dark";
export type MotionPref = "system" | "full" | "reduced";

const DARK_QUERY = "(prefers-color-scheme: dark)";
const REDUCED_QUERY = "(prefers-reduced-motion: reduce)";

declare global {
  interface Window {
    /** Set by the shell from its --motion option before the page's script runs. */
    __dovrinMotion?: unknown;
  }
}

const matches = (query: string): boolean => globalThis.matchMedia?.(query).matches ?? false;
const root = (): HTMLElement | null => globalThis.document?.documentElement ?? null;

/** The stored theme preference; anything but "system", "light" or "dark" reads as "system". */
export function readThemePref(): ThemePref {
  const v = readRaw(THEME_KEY);
  return v === "light" || v === "dark" ? v : "system";
}

/** The theme in effect for a preference. */
export function effectiveTheme(pref: ThemePref, systemDark: boolean): "light" | "dark" {
  return pref === "dark" || (pref === "system" && systemDark) ? "dark" : "light";
}

let themePref: ThemePref = "system";

function applyTheme(): void {
  root()?.setAttribute("data-theme", effectiveTheme(themePref, matches(DARK_QUERY)));
}

/** The motion preference at load: the shell's global wins, then the stored one, then "system". */
export function motionPrefAtLoad(global: unknown, stored: string | null): MotionPref {
  if (global === "full" || global === "reduced") return global;
  if (stored === "system" || stored === "full" || stored === "reduced") return stored;
  return "system";
}

/** Whether motion is reduced for a preference. */
export function motionReduced(pref: MotionPref, systemReduced: boolean): boolean {
  return pref === "reduced" || (pref === "system" && systemReduced);
}

let motionPref: MotionPref = "system";
let reduced = false;
const motionListeners = new Set<() => void>();

function evaluateMotion(): void {
  reduced = motionReduced(motionPref, matches(REDUCED_QUERY));
  root()?.setAttribute("data-motion", reduced ? "reduced" : "full");
  for (const l of [...motionListeners]) l();
}

/**
 * Applies the stored theme and the motion preference to the root element and follows the system's
 * reduced-motion setting for the page's lifetime. Called once when the script loads.
 */
export function initAppearance(): void {
  themePref = readThemePref();
  applyTheme();
  motionPref = motionPrefAtLoad((globalThis as unknown as Window).__dovrinMotion, readRaw(MOTION_KEY));
  evaluateMotion();
  globalThis.matchMedia?.(REDUCED_QUERY).addEventListener("change", evaluateMotion);
}

/** The theme preference and its setter; while in use, a change of the system's dark mode applies. */
export function useTheme(): [ThemePref, (pref: ThemePref) => void] {
  const [pref, setPref] = useState<ThemePref>(themePref);
  useEffect(() => {
    const mq = globalThis.matchMedia?.(DARK_QUERY);
    mq?.addEventListener("change", applyTheme);
    return () => mq?.removeEventListener("change", applyTheme);
  }, []);
  const set = useCallback((next: ThemePref) => {
    writeRaw(THEME_KEY, next);
    themePref = next;
    setPref(next);
    applyTheme();
  }, []);
  return [pref, set];
}

/** Whether motion is reduced now. */
export function isMotionReduced(): boolean {
  return reduced;
}

function subscribeMotion(cb: () => void): () => void {
  motionListeners.add(cb);
  return () => motionListeners.delete(cb);
}

/** Whether motion is reduced now; redraws the component when that changes. */
export function useMotionReduced(): boolean {
  return useSyncExternalStore(subscribeMotion, isMotionReduced, isMotionReduced);
}

/** The motion preference and its setter (stored; takes effect at once). */
export function useMotionPref(): [MotionPref, (pref: MotionPref) => void] {
  const pref = useSyncExternalStore(subscribeMotion, () => motionPref, () => motionPref);
  const set = useCallback((next: MotionPref) => {
    writeRaw(MOTION_KEY, next);
    motionPref = next;
    evaluateMotion();
  }, []);
  return [pref, set];
}
