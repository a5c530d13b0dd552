// The notification pause choices and the text that says until when notifications are paused. Both
// work in the page's local time zone; an end time is in whole Unix seconds, or null for "until turned
// back on".

export type PauseChoice = "hour" | "morning" | "manual";

export const PAUSE_CHOICES: { id: PauseChoice; label: string }[] = [
  { id: "hour", label: "For 1 hour" },
  { id: "morning", label: "Until tomorrow 08:00" },
  { id: "manual", label: "Until I turn them back on" },
];

/** The `until` a choice sends at `nowMs`: an hour from now, the next calendar day's 08:00:00, or null. */
export function pauseUntil(choice: PauseChoice, nowMs: number): number | null {
  if (choice === "hour") return Math.floor(nowMs / 1000) + 3600;
  if (choice === "manual") return null;
  const d = new Date(nowMs);
  // The Date constructor normalises day 32 and finds 08:00 on a day whose length changes.
  return Math.floor(new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1, 8, 0, 0).getTime() / 1000);
}

function localMidnight(ms: number): number {
  const d = new Date(ms);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

const two = (n: number) => String(n).padStart(2, "0");

/** The pause status line for an end time `until` (Unix seconds, or null) seen at `nowMs`. */
export function pauseStatus(until: number | null, nowMs: number): string {
  if (until === null) return "Paused until you turn them back on";
  const at = new Date(until * 1000);
  const time = `${two(at.getHours())}:${two(at.getMinutes())}`;
  // Days between local midnights; a day with a clock change is 23 or 25 hours long.
  const days = Math.round((localMidnight(until * 1000) - localMidnight(nowMs)) / 86_400_000);
  if (days <= 0) return `Paused until ${time}`;
  if (days === 1) return `Paused until tomorrow ${time}`;
  return `Paused until ${at.toLocaleDateString([], { weekday: "short" })} ${time}`;
}
