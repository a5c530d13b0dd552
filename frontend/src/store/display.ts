// Display helpers shared across the page: avatar shades, initials, times and days, the explanation of
// native error texts and a few labels.
import type { StatsView, UserView, View } from "./view";

/** An avatar shade 1 to 4 for a name (FNV-1a over the first UTF-16 unit of each code point). */
export function avatarShade(name: string): 1 | 2 | 3 | 4 {
  let h = 2166136261;
  for (const ch of name) {
    h ^= ch.charCodeAt(0);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return ((Math.abs(h | 0) % 4) + 1) as 1 | 2 | 3 | 4;
}

/** One or two letters for an avatar: "?" for a blank name. */
export function initials(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return "?";
  // By code points, so that a character outside the BMP is never cut in half.
  const head = (word: string, n: number) => [...word].slice(0, n).join("");
  if (words.length === 1) return head(words[0], 2).toUpperCase();
  return (head(words[0], 1) + head(words[words.length - 1], 1)).toUpperCase();
}

// Making a formatter costs far more than using one, and a window of lines formats hundreds of times:
// one of each, made on first use. The zone and locale are the page's for its whole life.
let clockFormat: Intl.DateTimeFormat | null = null;
let fullFormat: Intl.DateTimeFormat | null = null;

// Both texts stop at the minute, and a chat's lines come in runs within one: each text is formatted
// once per minute. Zones are offset from UTC by whole minutes, so a UTC minute is a local one.
const MINUTE_MS = 60_000;
const KEPT_MINUTES = 512;

/** `format` memoised by the minute it is given, keeping the latest `KEPT_MINUTES` answers. */
function byMinute(format: (ms: number) => string): (ms: number) => string {
  const kept = new Map<number, string>();
  return (ms) => {
    const minute = Math.floor(ms / MINUTE_MS);
    let text = kept.get(minute);
    if (text === undefined) {
      text = format(minute * MINUTE_MS);
      if (kept.size >= KEPT_MINUTES) kept.delete(kept.keys().next().value!);
      kept.set(minute, text);
    }
    return text;
  };
}

/** The local time as hours and minutes. */
export const clockTime = byMinute((ms) => {
  clockFormat ??= new Intl.DateTimeFormat([], { hour: "2-digit", minute: "2-digit" });
  return clockFormat.format(ms);
});

/** The full local date with the short local time. */
export const fullDateTime = byMinute((ms) => {
  fullFormat ??= new Intl.DateTimeFormat([], { dateStyle: "full", timeStyle: "short" });
  return fullFormat.format(ms);
});

// The local day last asked about, [start, end): grouping a chat asks about each of its lines, and
// neighbours nearly always share a day.
let dayStart = Number.NaN;
let dayEnd = Number.NaN;

function localMidnight(ms: number): number {
  if (ms >= dayStart && ms < dayEnd) return dayStart;
  const d = new Date(ms);
  const start = new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
  const end = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1).getTime();
  if (ms >= start && ms < end) [dayStart, dayEnd] = [start, end];
  return start;
}

/** "Today", "Yesterday", or the long local date (with the year only when it is not now's). */
export function dayLabel(ms: number, now: number): string {
  const days = Math.round((localMidnight(now) - localMidnight(ms)) / 86_400_000);
  if (days === 0) return "Today";
  if (days === 1) return "Yesterday";
  const sameYear = new Date(ms).getFullYear() === new Date(now).getFullYear();
  return new Date(ms).toLocaleDateString([], {
    weekday: "long",
    day: "numeric",
    month: "long",
    ...(sameYear ? {} : { year: "numeric" }),
  });
}

/** Whether two times fall on the same local calendar day. */
export function sameDay(a: number, b: number): boolean {
  return localMidnight(a) === localMidnight(b);
}

/** The server's name as a title: "Dovrin" when it is empty. */
export function serverTitle(name: string): string {
  return name.trim() || "Dovrin";
}

/** What an error text means for the user, and which field of the connect form it is about. */
export interface ErrorHelp {
  title: string;
  hint: string;
  permanent: boolean;
  field?: "name" | "token" | "server";
}

const INVITE = /^this invite link doesn't work: ([\s\S]+?)\.?$/i;
const DISCONNECTED = /\b(closed|eof|reset by peer|broken pipe|aborted|connection lost)\b/;
// The audio layer names the side of a failing device ("output device: Connection refused" when no sound
// server is running) or its voice processing unit; the cause after it is the sound server's own words,
// which must not read as a network or server fault.
const AUDIO_DEVICE = /\b(input device|output device|voice processing unit)\b/;

/** Explains a native error text; the first matching rule wins. */
export function explainError(text: string): ErrorHelp {
  const invite = INVITE.exec(text.trim());
  if (invite) {
    const reason = invite[1];
    return {
      title: "That invite link doesn't work",
      hint: `${reason.charAt(0).toUpperCase()}${reason.slice(1)}. Ask the owner for a new one.`,
      permanent: true,
    };
  }
  const t = text.toLowerCase();
  const has = (...parts: string[]) => parts.some((p) => t.includes(p));
  if (has("pick the name your friends will see"))
    return { title: "Almost there", hint: "Pick the name your friends will see.", permanent: true, field: "name" };
  if (has("invalid token"))
    return { title: "Wrong token", hint: "Ask the owner for a new one.", permanent: true, field: "token" };
  if (has("older than this app", "version mismatch"))
    return {
      title: "The server needs an update",
      hint: "This app is newer than the server. Ask the owner to update it.",
      permanent: true,
    };
  if (has("name must be"))
    return { title: "That name doesn't work", hint: "Use 1 to 32 characters.", permanent: true, field: "name" };
  if (has("server and name are required"))
    return { title: "Almost there", hint: "Fill in the server and your name.", permanent: true };
  if (has("server address", "resolves to nothing"))
    return {
      title: "Can't find that server",
      hint: "Check the address — it looks like 100.x.y.z:47000.",
      permanent: true,
      field: "server",
    };
  if (has("join refused"))
    return { title: "Couldn't join", hint: text.replace(/^join refused: /, ""), permanent: false };
  if (AUDIO_DEVICE.test(t)) return { title: "Audio device problem", hint: text, permanent: false };
  if (has("refused", "timed out", "network i/o", "unreachable"))
    return {
      title: "Server not reachable",
      hint: "Is Tailscale connected and the server running?",
      permanent: false,
      field: "server",
    };
  if (DISCONNECTED.test(t)) return { title: "Disconnected", hint: "The server closed the connection.", permanent: false };
  if (has("audio", "device")) return { title: "Audio device problem", hint: text, permanent: false };
  return { title: "Something went wrong", hint: text, permanent: false };
}

/** A noise-suppression mode as shown. */
export function nsLabel(mode: string): string {
  if (mode.startsWith("strong")) return "Strong";
  if (mode === "light") return "Light";
  if (mode === "off") return "Off";
  return mode;
}

function rate(hz: number | null): string {
  return hz ? `${hz / 1000}k` : "–";
}

/** The audio statistics line: codec, input and output rates, and dropped packets when any. */
export function statsLine(stats: StatsView): string {
  const dropped = stats.rxDropped > 0 ? ` · ${stats.rxDropped} dropped` : "";
  return `Opus 48 kHz · in ${rate(stats.inputRate)} · out ${rate(stats.outputRate)}${dropped}`;
}

/** How a user row is silenced: deafened, muted, muted for me only, and any of them. */
export function silenceOf(user: UserView, view: Pick<View, "muted" | "deafened">) {
  const deafened = user.isMe ? view.deafened : user.deafened;
  const muted = deafened || (user.isMe ? view.muted : user.muted);
  const forMe = !user.isMe && user.localMuted;
  return { deafened, muted, forMe, silenced: muted || forMe };
}
