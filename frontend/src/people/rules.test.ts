import { expect, test } from "vitest";
import { bestVoiceChannel, micDisplayState, micNote, stateTitle, stateWords, whoIsThere } from "./rules";
import type { ChannelView } from "../store/view";

const ch = (id: number, members: number, echo = false, kind: "voice" | "text" = "voice"): ChannelView => ({
  id,
  name: `c${id}`,
  echo,
  kind,
  members: Array.from({ length: members }, (_, i) => i + 1),
  unread: 0,
  mentions: 0,
  notify: "mentions",
  topic: "",
});

test.each([
  [[ch(1, 3), ch(2, 3)], 1],
  [[ch(1, 1), ch(2, 3)], 2],
  [[ch(9, 0, false, "text"), ch(1, 0), ch(2, 0)], 1],
  [[ch(1, 5, true), ch(2, 0)], 2],
  [[ch(1, 5, true)], 1],
  [[ch(1, 5, false, "text")], null],
])("suggested channel of %#", (channels, id) => {
  expect(bestVoiceChannel(channels)?.id ?? null).toBe(id);
});

test.each([
  [[], ""],
  [["Ada"], "Ada is there"],
  [["Ada", "Bo"], "Ada and Bo are there"],
  [["Ada", "Bo", "Cy"], "Ada, Bo and Cy are there"],
  [["Ada", "Bo", "Cy", "Di"], "Ada, Bo and 2 others are there"],
])("who is there for %j", (names, text) => {
  expect(whoIsThere(names)).toBe(text);
});

test.each([
  ["open", null, false, "live"],
  ["closed", null, false, "off"],
  ["failed", null, false, "off"],
  ["closed", null, true, "starting"],
  ["closed", 1, false, "starting"],
  ["failed", 1, false, "failed"],
  ["open", 1, false, "live"],
] as const)("mic %s in channel %s with test %s shows %s", (mic, channel, micTest, state) => {
  expect(micDisplayState({ mic, channel, micTest })).toBe(state);
});

test("microphone notes and state words", () => {
  expect(micNote("failed", false)).toBe("No microphone");
  expect(micNote("failed", true)).toBeNull();
  expect(micNote("starting", false)).toBe("Microphone starting");
  const s = { deafened: true, muted: true, forMe: true, silenced: true };
  expect(stateWords(s)).toBe(", deafened, muted for you");
  expect(stateTitle(s)).toBe("Deafened · Muted for you");
  expect(stateWords({ deafened: false, muted: true, forMe: false, silenced: true })).toBe(", muted");
});
