// Whose camera picture a page shows, and whether the shell draws it under the page.
import type { PageRole } from "../app/role";
import type { UserView, View } from "../store/view";

/** Whether user `u`'s camera picture is shown (else the avatar): own always, others unless hidden or paused. */
export function videoShown(u: Pick<UserView, "camera" | "isMe" | "cameraHidden" | "cameraPaused">, hasDecoder: boolean): boolean {
  return u.camera !== null && hasDecoder && (u.isMe || (!u.cameraHidden && !u.cameraPaused));
}

/**
 * Whether this page hands camera pictures to native layers: only inside the shell, never on the
 * compact page, and, where the view is drawn without hardware GL (`softwareDrawing`), not while a
 * screen share is watched. The page draws a watched share itself, 30 times a second; with native tiles
 * under it the web view must composite each of those drawings, which without a GPU is software GL over
 * the whole view: a watched 1080p share then took a core and was drawn at 5 pictures a second, against
 * a quarter of a core and every picture with the view painting instead. A GPU composites them cheaply.
 */
export function nativeVideoInUse(
  v: Pick<View, "nativeVideo" | "nativeVideoSupported" | "watching">,
  transportDrawsNative: boolean,
  role: PageRole,
  softwareDrawing: boolean,
): boolean {
  return v.nativeVideo && v.nativeVideoSupported && transportDrawsNative && role !== "compact" && (v.watching === null || !softwareDrawing);
}

/**
 * Whether a camera tile in view shows its picture in a page of `role`: the main window's tiles give
 * way to the compact window only while the main window is hidden (the user opened the compact window
 * in its place); beside a compact window the mini logic opened, the main window stays in view, and
 * its tiles go on showing.
 */
export function tileWatched(role: PageRole, compactOpen: boolean, pageHidden: boolean): boolean {
  return role !== "main" || !compactOpen || !pageHidden;
}

/**
 * The setting's note on native video. Where the view is drawn without hardware GL, native tiles took
 * 0.3-0.4 of the CPU of page video for a watched camera and 0.4-0.8 while its owner talked (the
 * call-cost benchmark's video-paths); with a GPU the page's own drawing is cheap too, and no figure
 * says by how much native video is cheaper there, so the note makes no claim of it.
 */
export function nativeVideoNote(softwareDrawing: boolean): string {
  return softwareDrawing
    ? "Draws cameras with GTK directly, at about half the CPU. Turn off if a camera tile looks wrong."
    : "Draws cameras with GTK directly. Turn off if a camera tile looks wrong.";
}

/** The note on another user's tile whose camera is on but not shown, or null. */
export function cameraNote(u: Pick<UserView, "camera" | "cameraHidden" | "cameraPaused">): string | null {
  if (u.camera === null && !u.cameraHidden) return null;
  if (u.cameraPaused) return "Video paused (server upload full)";
  if (u.cameraHidden) return "Video hidden";
  return NO_DECODER_NOTE;
}

export const NO_DECODER_NOTE = "Video needs the GStreamer H.264 decoder (gstreamer1.0-libav)";
