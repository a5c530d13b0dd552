// Small rules the person-showing screens share: the microphone display state, the voice channel to
// suggest and the who-is-there sentence.
import type { ChannelView, View } from "../store/view";

export type MicDisplay = "live" | "off" | "starting" | "failed";

/** The microphone as the page shows it. */
export function micDisplay(v: Pick<View, "mic" | "channel" | "micTest">): MicDisplay {
  if (v.channel === null && !v.micTest) return v.mic === "open" ? "live" : "off";
  return v.mic === "open" ? "live" : v.mic === "failed" ? "failed" : "starting";
}

/** The note on the own tile about the microphone, or null. */
export function micNote(display: MicDisplay, muted: boolean): string | null {
  if (muted) return null;
  if (display === "starting") return "Microphone starting";
  if (display === "failed") return "No microphone";
  return null;
}

/** The voice channel to suggest: the fullest non-echo one, else the first non-echo, else the first. */
export function bestVoiceChannel(channels: ChannelView[]): ChannelView | null {
  const voice = channels.filter((c) => c.kind === "voice");
  const plain = voice.filter((c) => !c.echo);
  let best: ChannelView | null = null;
  for (const c of plain) if (c.members.length > 0 && (!best || c.members.length > best.members.length)) best = c;
  return best ?? plain[0] ?? voice[0] ?? null;
}

/** "A is there", "A and B are there", "A, B and 2 others are there". */
export function whoIsThere(names: string[]): string {
  const n = names.length;
  if (n === 0) return "";
  if (n === 1) return `${names[0]} is there`;
  if (n <= 3) return `${names.slice(0, -1).join(", ")} and ${names[n - 1]} are there`;
  return `${names[0]}, ${names[1]} and ${n - 2} others are there`;
}
