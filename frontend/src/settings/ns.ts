// The rules of noise suppression that do not draw anything: which suppressors this program lacks,
// which mode shows as the one in use, and what the page says when the chosen one cannot run.
import type { NsMode, View } from "../store/view";

type NsView = Pick<View, "ns" | "nsUnavailable" | "stats">;

const TITLES: Record<NsMode, string> = { off: "Off", light: "Light", strong: "Strong" };

/** Why this program cannot run `mode`; null when it can. */
export function nsUnavailableReason(v: Pick<View, "nsUnavailable">, mode: NsMode): string | null {
  return v.nsUnavailable.find((u) => u.mode === mode)?.reason ?? null;
}

/** The mode of a statistics text ("off", "light", "strong:40"); null for anything else. */
export function nsModeKind(text: string | null): NsMode | null {
  if (text === null) return null;
  if (text === "off" || text === "light") return text;
  return text === "strong" || text.startsWith("strong:") ? "strong" : null;
}

/** The mode shown as the one in use: the chosen one when this program has it; otherwise the one the
 * running session reports (the native side keeps the mode it had when a build fails), else Off, which
 * is what a session starts with. */
export function nsShown(v: NsView): NsMode {
  if (nsUnavailableReason(v, v.ns) === null) return v.ns;
  const running = nsModeKind(v.stats?.nsMode ?? null);
  return running !== null && nsUnavailableReason(v, running) === null ? running : "off";
}

/** The line under a card this program lacks. */
export function nsCardReason(reason: string): string {
  return `Unavailable: ${reason}.`;
}

/** The warning when the chosen mode cannot run; null when it can. */
export function nsFallbackNote(v: NsView): string | null {
  if (nsUnavailableReason(v, v.ns) === null) return null;
  return `${TITLES[v.ns]} is unavailable, so ${TITLES[nsShown(v)]} runs. Your choice is kept for a build that has it.`;
}

/** What keeps the voice test from running, before anything is recorded: it compares every mode, so
 * each missing one is listed with its reason; null when the test can run. */
export function voiceTestBlock(v: Pick<View, "nsUnavailable">): string[] | null {
  if (v.nsUnavailable.length === 0) return null;
  return v.nsUnavailable.map((u) => `${TITLES[u.mode]}: ${u.reason}.`);
}
