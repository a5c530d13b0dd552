// The page's own display preferences in local storage: their keys, defaults and validators, and
// `usePref`, a persisted preference for components.
import { useCallback, useState } from "react";
import { readRaw, writeRaw } from "./storage";

/** A persisted preference stored as JSON text. */
export interface PrefSpec<T> {
  key: string;
  fallback: T;
  validate: (value: unknown) => value is T;
}

const isBool = (v: unknown): v is boolean => typeof v === "boolean";
const oneOf =
  <T extends string | number>(...values: T[]) =>
  (v: unknown): v is T =>
    values.includes(v as T);

export const THEME_KEY = "dovrin.theme";
export const MOTION_KEY = "dovrin.motion";
export const CALL_CHAT_OPEN_KEY = "dovrin.callChatOpen";
export const DRAFTS_KEY = "drafts.v1";

/** The key of the text channel last open on `server` (raw decimal id). */
export function lastTextKey(server: string): string {
  return `dovrin.lastText:${server}`;
}

export interface RailCollapsed {
  text: boolean;
  voice: boolean;
}

export interface CameraLast {
  device: string | null;
  quality: "sd" | "hd";
}

/** The JSON preferences of the page, by owner. */
export const PREFS = {
  bareM: { key: "dovrin.keys.bareM", fallback: false, validate: isBool } as PrefSpec<boolean>,
  shareFps: { key: "dovrin.shareFps", fallback: 30, validate: oneOf(30, 60) } as PrefSpec<30 | 60>,
  emojiRecent: {
    key: "dovrin.emojiRecent",
    fallback: [] as string[],
    validate: (v: unknown): v is string[] => Array.isArray(v) && v.every((e) => typeof e === "string"),
  } as PrefSpec<string[]>,
  railCollapsed: {
    key: "rail.collapsed",
    fallback: { text: false, voice: false },
    validate: (v: unknown): v is RailCollapsed =>
      typeof v === "object" && v !== null && isBool((v as RailCollapsed).text) && isBool((v as RailCollapsed).voice),
  } as PrefSpec<RailCollapsed>,
  stageLayout: {
    key: "dovrin.stage.layout",
    fallback: "auto",
    validate: oneOf("auto", "grid", "speaker"),
  } as PrefSpec<"auto" | "grid" | "speaker">,
  stageOnlyVideo: { key: "dovrin.stage.onlyVideo", fallback: false, validate: isBool } as PrefSpec<boolean>,
  stageSelfCorner: {
    key: "dovrin.stage.selfCorner",
    fallback: "br",
    validate: oneOf("tl", "tr", "bl", "br"),
  } as PrefSpec<"tl" | "tr" | "bl" | "br">,
  cameraLast: {
    key: "dovrin.camera.last",
    fallback: { device: null, quality: "sd" },
    validate: (v: unknown): v is CameraLast =>
      typeof v === "object" &&
      v !== null &&
      ((v as CameraLast).device === null || typeof (v as CameraLast).device === "string") &&
      oneOf("sd", "hd")((v as CameraLast).quality),
  } as PrefSpec<CameraLast>,
} as const;

/** Reads a JSON preference: the default when missing, not JSON, rejected or unreadable. */
export function readPref<T>(key: string, fallback: T, validate: (value: unknown) => value is T): T {
  const text = readRaw(key);
  if (text === null) return fallback;
  try {
    const value: unknown = JSON.parse(text);
    return validate(value) ? value : fallback;
  } catch {
    return fallback;
  }
}

/** Stores a JSON preference; a failing write is ignored. */
export function writePref<T>(key: string, value: T): void {
  writeRaw(key, JSON.stringify(value));
}

/**
 * A persisted preference: the value read when the component is first drawn, and a setter that shows
 * the new value at once and stores it. Instances sharing a key see each other's changes only when
 * drawn afresh.
 */
export function usePref<T>(key: string, fallback: T, validate: (value: unknown) => value is T): [T, (value: T) => void] {
  const [value, setValue] = useState<T>(() => readPref(key, fallback, validate));
  const set = useCallback(
    (next: T) => {
      setValue(next);
      writePref(key, next);
    },
    [key],
  );
  return [value, set];
}

/** `usePref` for one of the page's named preferences. */
export function usePrefOf<T>(spec: PrefSpec<T>): [T, (value: T) => void] {
  return usePref(spec.key, spec.fallback, spec.validate);
}
