// The small rules every screen showing people shares: photo addresses, a user's state as shown and
// its words, the microphone's display state, the voice channel to suggest and the who-is-there
// sentence.
import { transport } from "../bridge";
import { silenceOf } from "../store/display";
import type { ChannelView, UserView, View } from "../store/view";

/** "1 person" or "{n} people". */
export function peopleCount(n: number): string {
  return n === 1 ? "1 person" : `${n} people`;
}

/** The photo address of a user record, or null without a person id or photo key. */
export function userPhoto(user: Pick<UserView, "personId" | "avatarPhoto">): string | null {
  return user.personId !== null && user.avatarPhoto ? transport.photoUrl(user.personId, user.avatarPhoto) : null;
}

/** The photo address of the user's own face, or null. */
export function ownPhoto(view: Pick<View, "mePerson" | "avatarPhoto">): string | null {
  return view.mePerson !== null && view.avatarPhoto ? transport.photoUrl(view.mePerson, view.avatarPhoto) : null;
}

export type Shown = ReturnType<typeof silenceOf>;

/**
 * A user's state as shown, with speaking (`speaking`, whether the user speaks now, and not silenced).
 * A component takes `speaking` from the store's speaking set (useUserSpeaking), not the user record.
 */
export function shownState(user: UserView, view: Pick<View, "muted" | "deafened">, speaking: boolean): Shown & { speaking: boolean } {
  const s = silenceOf(user, view);
  return { ...s, speaking: speaking && !s.silenced };
}

/** The state words for accessible names: ", deafened" or ", muted", then ", muted for you". */
export function stateWords(s: Shown): string {
  return (s.deafened ? ", deafened" : s.muted ? ", muted" : "") + (s.forMe ? ", muted for you" : "");
}

/** The state title for tooltips: "Deafened" or "Muted", and "Muted for you", joined by " · ". */
export function stateTitle(s: Shown): string {
  return [s.deafened ? "Deafened" : s.muted ? "Muted" : "", s.forMe ? "Muted for you" : ""].filter(Boolean).join(" · ");
}

export type MicState = "live" | "off" | "starting" | "failed";

/** The microphone's display state. */
export function micDisplayState(view: Pick<View, "mic" | "channel" | "micTest">): MicState {
  if (view.channel === null && !view.micTest) return view.mic === "open" ? "live" : "off";
  return view.mic === "open" ? "live" : view.mic === "failed" ? "failed" : "starting";
}

/** The own tile's microphone note, or null. */
export function micNote(state: MicState, muted: boolean): string | null {
  if (muted) return null;
  if (state === "starting") return "Microphone starting";
  if (state === "failed") return "No microphone";
  return null;
}

/** The voice channel to suggest: the busiest non-echo one, else the first non-echo, else the first. */
export function bestVoiceChannel(channels: readonly ChannelView[]): ChannelView | null {
  const voice = channels.filter((c) => c.kind === "voice");
  const normal = voice.filter((c) => !c.echo);
  let busiest: ChannelView | null = null;
  for (const c of normal) if (c.members.length > 0 && (!busiest || c.members.length > busiest.members.length)) busiest = c;
  return busiest ?? normal[0] ?? voice[0] ?? null;
}

/** Who is there: "{a} is there", "{a}, {b} and {c} are there", "{a}, {b} and {k} others are there". */
export function whoIsThere(names: readonly string[]): string {
  if (names.length === 0) return "";
  if (names.length === 1) return `${names[0]} is there`;
  if (names.length <= 3) return `${names.slice(0, -1).join(", ")} and ${names[names.length - 1]} are there`;
  return `${names[0]}, ${names[1]} and ${names.length - 2} others are there`;
}
