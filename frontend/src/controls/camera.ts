// Turning the own camera on or off from a button or a shortcut: off when it is on, else the camera
// used last; without one the caller is told to let the user choose first.
import { PREFS, readPref } from "../store/prefs";
import { dispatch } from "../store/store";
import type { View } from "../store/view";

/** Toggles the camera; returns false when a camera must be chosen first. */
export function toggleCamera(v: Pick<View, "camera">): boolean {
  if (v.camera.state !== "off") {
    dispatch({ type: "cameraOff" });
    return true;
  }
  const last = readPref(PREFS.cameraLast.key, PREFS.cameraLast.fallback, PREFS.cameraLast.validate);
  if (last.device === null) return false;
  dispatch({ type: "cameraOn", device: last.device, quality: last.quality });
  return true;
}
