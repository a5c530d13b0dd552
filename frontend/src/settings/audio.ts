// The rules of the Audio section that do not draw anything: the device choices and their help lines,
// the echo-cancellation note, the input meter's scale, and when the microphone counts as silent.
import type { SelectOption } from "../kit";
import type { View } from "../store/view";

/** The value of the "Follow system default" choice in a device select. */
export const DEFAULT_DEVICE = "";

/** A device select's choices: the default, each device, and the chosen one when it is missing. */
export function deviceOptions(devices: string[], chosen: string | null): SelectOption[] {
  const options = [{ value: DEFAULT_DEVICE, label: "Follow system default" }, ...devices.map((d) => ({ value: d, label: d }))];
  if (chosen !== null && !devices.includes(chosen)) options.push({ value: chosen, label: `${chosen} (not connected)` });
  return options;
}

/** The warning under a device select, or null. */
export function deviceHelp(kind: "input" | "output", devices: string[], chosen: string | null): string | null {
  if (chosen !== null && !devices.includes(chosen)) return "Not connected: using the system default until it's back.";
  if (devices.length === 0) return kind === "input" ? "No microphone found. Plug one in, then Refresh devices." : "No speakers or headphones found.";
  return null;
}

/** The note under the echo-cancellation check box and whether it is a warning. */
export function echoNote(v: Pick<View, "echoCancellation" | "stats" | "inputDevice" | "outputDevice">): { text: string; warn: boolean } {
  const aec = v.stats?.aec ?? null;
  if (v.echoCancellation && aec === "unavailable") return { text: "Echo cancellation unavailable: your devices run without it.", warn: true };
  if (v.echoCancellation && (aec === "notDefaultDevices" || v.inputDevice !== null || v.outputDevice !== null)) {
    return { text: "Only with the system default mic and speakers; the devices chosen above run without it.", warn: false };
  }
  return { text: "Use speakers without others hearing themselves back. Uses WebRTC echo cancellation.", warn: false };
}

/** Where a level in dB sits on the meter: −80 dB at 0, 0 dB at 1. */
export function meterFraction(db: number): number {
  return Math.min(1, Math.max(0, (db + 80) / 80));
}

/** The threshold for a place on the meter (0..1): whole dB, limited to the threshold's range. */
export function thresholdAt(fraction: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, Math.round(-80 + fraction * 80)));
}

/** The processed bar's tone for its level. */
export function processedTone(db: number): "live" | "warn" | "danger" {
  return db >= -6 ? "danger" : db >= -18 ? "warn" : "live";
}

/** Whether the microphone is in use, so that hearing nothing from it is worth a warning. */
export function micInUse(v: Pick<View, "conn" | "micTest" | "channel" | "muted" | "deafened" | "transmit" | "pttHeld">): boolean {
  if (v.conn.kind !== "connected") return false;
  if (v.micTest) return true;
  return v.channel !== null && !v.muted && !v.deafened && !(v.transmit === "pushToTalk" && !v.pttHeld);
}

/** How often the silence is looked at, and how long it lasts before the warning shows. */
export const SILENCE_LOOK_MS = 500;
export const SILENCE_WARN_MS = 3000;

/** One look at the input: the time the silence started (null when there is none) and whether to warn. */
export function lookAtSilence(since: number | null, inUse: boolean, preDb: number, now: number): { since: number | null; warn: boolean } {
  if (!inUse || preDb > -99) return { since: null, warn: false };
  const start = since ?? now;
  return { since: start, warn: now - start >= SILENCE_WARN_MS };
}

/** The note that keeps the microphone test from starting, or null. */
export function micTestBlock(v: Pick<View, "conn" | "channel">): string | null {
  if (v.conn.kind !== "connected") return "Not connected: the test starts once Dovrin is back on the server.";
  if (v.channel !== null) return "You're in a call: the meter already shows what the others get.";
  return null;
}
