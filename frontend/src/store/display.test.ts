import { describe, expect, test } from "vitest";
import { avatarShade, clockTime, dayLabel, explainError, fullDateTime, initials, nsLabel, sameDay, serverTitle, silenceOf, statsLine } from "./display";
import type { UserView } from "./view";

describe("explainError", () => {
  test.each([
    ["This invite link doesn't work: it expired.", "That invite link doesn't work", "It expired. Ask the owner for a new one.", true, undefined],
    ["  this INVITE link doesn't work: was used up  ", "That invite link doesn't work", "Was used up. Ask the owner for a new one.", true, undefined],
    ["Pick the name your friends will see", "Almost there", "Pick the name your friends will see.", true, "name"],
    ["server rejected the connection: invalid token", "Wrong token", "Ask the owner for a new one.", true, "token"],
    ["server is older than this app — ask the owner to update it (protocol version mismatch)", "The server needs an update", "This app is newer than the server. Ask the owner to update it.", true, undefined],
    ["Name must be 1 to 32 characters", "That name doesn't work", "Use 1 to 32 characters.", true, "name"],
    ["server and name are required", "Almost there", "Fill in the server and your name.", true, undefined],
    ["bad server address: x", "Can't find that server", "Check the address — it looks like 100.x.y.z:47000.", true, "server"],
    ["nowhere.example resolves to nothing", "Can't find that server", "Check the address — it looks like 100.x.y.z:47000.", true, "server"],
    ["join refused: the channel is full", "Couldn't join", "the channel is full", false, undefined],
    ["network i/o: connect to 10.0.0.1:47000: Connection refused (os error 61)", "Server not reachable", "Is Tailscale connected and the server running?", false, "server"],
    ["connect timed out", "Server not reachable", "Is Tailscale connected and the server running?", false, "server"],
    ["host unreachable", "Server not reachable", "Is Tailscale connected and the server running?", false, "server"],
    ["control connection closed by the server", "Disconnected", "The server closed the connection.", false, undefined],
    // What the core says for each way a link ends: the server closed or reset it, or fell silent.
    ["server closed the connection during the handshake", "Disconnected", "The server closed the connection.", false, undefined],
    ["control connection timed out: nothing heard from the server for 30 s", "Server not reachable", "Is Tailscale connected and the server running?", false, "server"],
    ["unexpected EOF", "Disconnected", "The server closed the connection.", false, undefined],
    ["connection reset by peer", "Disconnected", "The server closed the connection.", false, undefined],
    ["the stream was aborted", "Disconnected", "The server closed the connection.", false, undefined],
    ["enclosed value", "Something went wrong", "enclosed value", false, undefined],
    ["audio device vanished", "Audio device problem", "audio device vanished", false, undefined],
    ["output device: Connection refused", "Audio device problem", "output device: Connection refused", false, undefined],
    ["input device: Connection refused", "Audio device problem", "input device: Connection refused", false, undefined],
    ["input device: connection closed", "Audio device problem", "input device: connection closed", false, undefined],
    ["no default output device", "Audio device problem", "no default output device", false, undefined],
    ["voice processing unit: connect failed (Connection refused)", "Audio device problem", "voice processing unit: connect failed (Connection refused)", false, undefined],
    ["Weird Thing", "Something went wrong", "Weird Thing", false, undefined],
  ])("%s", (text, title, hint, permanent, field) => {
    expect(explainError(text)).toEqual({ title, hint, permanent, ...(field ? { field } : {}) });
  });
});

describe("names", () => {
  test.each([
    ["", "?"],
    ["   ", "?"],
    ["tavrin", "TA"],
    ["x", "X"],
    ["Anna Maria Svensson", "AS"],
    ["  quenra   halvo ", "QH"],
    ["😀x", "😀X"],
    ["𝒜𝒷 😀q", "𝒜😀"],
    ["Ölçü ışık", "ÖI"],
  ])("initials(%j) is %s", (name, want) => expect(initials(name)).toBe(want));

  test("avatarShade is FNV-1a over UTF-16 first units, read signed, modulo 4, plus 1", () => {
    // FNV-1a("") = 2166136261 = -2128831035 signed: |.| % 4 = 3, so shade 4.
    expect(avatarShade("")).toBe(4);
    // FNV-1a("a") = 0xe40c292c = 3826002220, signed -468965076: 468965076 % 4 = 0, shade 1.
    expect(avatarShade("a")).toBe(1);
    const shades = new Set(["Quenra", "Halvo", "Orsvik", "Pennu", "Wevra", "Fenwo", "Ilvra", "Sarvo"].map(avatarShade));
    expect(shades.size).toBeGreaterThan(1);
    // An astral character contributes its first UTF-16 unit only, once.
    expect(avatarShade("😀")).toBe(avatarShade("\ud83d"));
  });

  test("serverTitle", () => {
    expect(serverTitle("  Homelab ")).toBe("Homelab");
    expect(serverTitle("  ")).toBe("Dovrin");
  });
});

describe("days", () => {
  const at = (y: number, m: number, d: number, h = 12) => new Date(y, m - 1, d, h).getTime();
  test.each([
    [at(2026, 3, 10, 0), at(2026, 3, 10, 23), "Today"],
    [at(2026, 3, 9, 23), at(2026, 3, 10, 1), "Yesterday"],
    // Across the change to summer time the day is still one day.
    [at(2026, 3, 28, 12), at(2026, 3, 29, 12), "Yesterday"],
  ])("dayLabel(%s, %s) is %s", (ms, now, want) => expect(dayLabel(ms, now)).toBe(want));

  test("other days show the weekday and date, the year only when it differs", () => {
    const now = at(2026, 3, 10);
    const thisYear = dayLabel(at(2026, 3, 2), now);
    const lastYear = dayLabel(at(2025, 3, 2), now);
    const future = dayLabel(at(2026, 3, 12), now);
    expect(thisYear).not.toMatch(/2026/);
    expect(lastYear).toMatch(/2025/);
    expect(future).not.toBe("Today");
    expect(thisYear).toBe(new Date(at(2026, 3, 2)).toLocaleDateString([], { weekday: "long", day: "numeric", month: "long" }));
  });

  test("sameDay", () => {
    expect(sameDay(at(2026, 1, 1, 0), at(2026, 1, 1, 23))).toBe(true);
    expect(sameDay(at(2026, 1, 1, 23), at(2026, 1, 2, 0))).toBe(false);
  });

  test("sameDay follows the calendar through runs of times across the changes of summer time", () => {
    const date = (ms: number) => new Date(ms).toDateString();
    for (const from of [at(2026, 3, 27, 0), at(2026, 10, 24, 0)]) {
      // Twenty minutes apart, with a jump back every fourth step, for four days.
      const times: number[] = [];
      for (let t = from, k = 0; t < from + 4 * 86_400_000; t += 20 * 60_000, k++) times.push(k % 4 === 3 ? t - 5 * 3_600_000 : t);
      for (let k = 1; k < times.length; k++) {
        const [a, b] = [times[k - 1], times[k]];
        expect(sameDay(a, b), `${new Date(a).toString()} / ${new Date(b).toString()}`).toBe(date(a) === date(b));
      }
    }
  });
});

describe("times", () => {
  const clock = new Intl.DateTimeFormat([], { hour: "2-digit", minute: "2-digit" });
  const full = new Intl.DateTimeFormat([], { dateStyle: "full", timeStyle: "short" });
  const at = (y: number, m: number, d: number, h: number, min: number, s = 0, ms = 0) => new Date(y, m - 1, d, h, min, s, ms).getTime();
  test.each([
    ["a minute's start", at(2026, 5, 4, 9, 30)],
    ["its last moment", at(2026, 5, 4, 9, 30, 59, 999)],
    ["the next minute", at(2026, 5, 4, 9, 31)],
    ["before midnight", at(2026, 5, 4, 23, 59, 30)],
    ["the hour after the change to winter time", new Date(Date.UTC(2026, 9, 25, 1, 15)).getTime()],
    ["the same wall time an hour before", new Date(Date.UTC(2026, 9, 25, 0, 15)).getTime()],
  ])("%s is written as the formatters write it", (_, ms) => {
    expect(clockTime(ms)).toBe(clock.format(ms));
    expect(fullDateTime(ms)).toBe(full.format(ms));
  });
});

describe("labels", () => {
  test.each([
    ["strong:100", "Strong"],
    ["strong", "Strong"],
    ["light", "Light"],
    ["off", "Off"],
    ["rnnoise", "rnnoise"],
  ])("nsLabel(%s)", (mode, want) => expect(nsLabel(mode)).toBe(want));

  test.each([
    [{ nsMode: null, aec: null, inputRate: 44100, outputRate: null, rxDropped: 0 }, "Opus 48 kHz · in 44.1k · out –"],
    [{ nsMode: null, aec: null, inputRate: 48000, outputRate: 48000, rxDropped: 3 }, "Opus 48 kHz · in 48k · out 48k · 3 dropped"],
    [{ nsMode: null, aec: null, inputRate: 0, outputRate: 16000, rxDropped: 0 }, "Opus 48 kHz · in – · out 16k"],
  ])("statsLine %#", (stats, want) => expect(statsLine(stats)).toBe(want));
});

describe("silenceOf", () => {
  const user = (over: Partial<UserView>): UserView => ({
    id: 2, name: "Q", avatar: 0, channelId: 1, speaking: false, isMe: false, localMuted: false, muted: false,
    deafened: false, volume: 1, sharing: null, camera: null, cameraPaused: false, cameraHidden: false, personId: 102,
    ...over,
  });
  test.each([
    ["own row follows the View", user({ isMe: true, muted: true }), { muted: false, deafened: true }, { deafened: true, muted: true, forMe: false, silenced: true }],
    ["own row muted", user({ isMe: true }), { muted: true, deafened: false }, { deafened: false, muted: true, forMe: false, silenced: true }],
    ["others follow their row", user({ muted: true }), { muted: false, deafened: true }, { deafened: false, muted: true, forMe: false, silenced: true }],
    ["muted for me only", user({ localMuted: true }), { muted: false, deafened: false }, { deafened: false, muted: false, forMe: true, silenced: true }],
    ["own localMuted does not count", user({ isMe: true, localMuted: true }), { muted: false, deafened: false }, { deafened: false, muted: false, forMe: false, silenced: false }],
  ])("%s", (_, u, view, want) => expect(silenceOf(u, view)).toEqual(want));
});
