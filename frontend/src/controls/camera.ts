// Turning the own camera on or off from a button, a shortcut, the palette or the compact window: off
// when it is on, else the camera chosen last (or the first one listed); without a usable camera or
// permission the caller is told to let the user choose first.
import { PREFS, readPref, writePref, type CameraLast } from "../store/prefs";
import { dispatch } from "../store/store";
import type { Action, View } from "../store/view";

let remembered: CameraLast | null = null;

/** The camera and quality chosen last (read from storage once per page). */
export function rememberedCamera(): CameraLast {
  return (remembered ??= readPref(PREFS.cameraLast.key, PREFS.cameraLast.fallback, PREFS.cameraLast.validate));
}

/** Stores the choice the user just turned the camera on with. */
export function rememberCamera(choice: { device: string; quality: "sd" | "hd" }): void {
  remembered = { ...choice };
  writePref(PREFS.cameraLast.key, remembered);
}

/** Forgets the in-memory copy, so that the next read comes from storage (for tests). */
export function forgetRememberedCamera(): void {
  remembered = null;
}

/**
 * What toggling does in view `v` with the remembered choice `last`: the action to send (or none),
 * and false when the user must choose a camera first.
 */
export function cameraToggle(v: Pick<View, "channel" | "camera">, last: CameraLast): { action: Action | null; ok: boolean } {
  if (v.channel === null) return { action: null, ok: true };
  if (v.camera.state !== "off") return { action: { type: "cameraOff" }, ok: true };
  const list = v.camera.cameras;
  const device = last.device !== null && (list === null || list.some((c) => c.id === last.device)) ? last.device : (list?.[0]?.id ?? null);
  const permission = v.camera.permission;
  if (device === null || (permission !== null && permission !== "authorized")) return { action: null, ok: false };
  return { action: { type: "cameraOn", device, quality: last.quality }, ok: true };
}

/** Toggles the camera; returns false when a camera must be chosen first. */
export function toggleCamera(v: Pick<View, "channel" | "camera">): boolean {
  const { action, ok } = cameraToggle(v, rememberedCamera());
  if (action) dispatch(action);
  return ok;
}
