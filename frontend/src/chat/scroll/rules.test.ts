import { describe, expect, test } from "vitest";
import { chatLine } from "../../test/chat-line";
import { arrivalText, atBottomOf, dayPillLabel, dividerOf, unreadLines, unreadPillShows, type DayEdge } from "./rules";

const line = chatLine;

describe("scroll rules", () => {
  test.each([
    [79.5, false, true],
    [80, false, false],
    [0, true, false],
  ])("%d px from the bottom, newer waiting %s: at the bottom %s", (distance, newer, want) => {
    expect(atBottomOf(distance, newer)).toBe(want);
  });

  test("the divider applies only in a text channel and until acknowledged; own lines are never unread", () => {
    expect(dividerOf({ openText: null, chatDivider: 5 }, null)).toBeNull();
    expect(dividerOf({ openText: 10, chatDivider: 5 }, 5)).toBeNull();
    expect(dividerOf({ openText: 10, chatDivider: 5 }, 4)).toBe(5);
    const chat = [line(5), line(6, { mine: true }), line(7), line(0, { from: null })];
    expect(unreadLines(chat, 5).map((l) => l.id)).toEqual([7]);
  });

  test.each([
    ["divider row above the top", [line(9)], false, -3, true],
    ["divider row still on screen", [line(9)], false, 10, false],
    ["divider not loaded, older history waits", [line(9)], true, null, true],
    ["divider not loaded and nothing older", [line(9)], false, null, false],
    ["first loaded line before the divider", [line(3), line(9)], true, null, false],
  ])("unread pill: %s", (_, chat, more, rowBottom, want) => {
    expect(unreadPillShows({ chat, chatMore: more }, 5, 1, rowBottom)).toBe(want);
  });

  test("no unread pill without unread lines", () => {
    expect(unreadPillShows({ chat: [line(9)], chatMore: true }, 5, 0, -10)).toBe(false);
  });

  const day = (label: string, top: number): DayEdge => ({ label, top, bottom: top + 20 });
  test.each<[string, DayEdge[], string | null]>([
    ["a lone Today never shows", [day("Today", -100)], null],
    ["the last divider past the top", [day("Monday", -300), day("Yesterday", -100), day("Today", 200)], "Yesterday"],
    ["a divider 4 px under the top counts as past", [day("Monday", -16)], "Monday"],
    ["5 px under the top does not", [day("Monday", -15)], null],
    ["the next one closer than 32 px hides it", [day("Monday", -300), day("Yesterday", 31)], null],
    ["32 px away it shows", [day("Monday", -300), day("Yesterday", 32)], "Monday"],
    ["nothing past the top", [day("Monday", 40)], null],
  ])("day pill: %s", (_, days, want) => {
    expect(dayPillLabel(days)).toBe(want);
  });

  test.each([
    ["text with a mention", line(1, { text: "> hi <@102> **there**" }), "Halvo: hi @Quenra there"],
    ["files only", line(1, { text: "", files: [{ id: 1, name: "a.png", size: 1, mime: "image/png" }] }), "Halvo: sent a file"],
    ["nothing at all", line(1, { text: " " }), "Halvo: "],
    ["a system line", line(0, { from: null }), null],
    ["a deleted line", line(1, { deleted: true, text: "" }), null],
  ])("announcement: %s", (_, l, want) => {
    expect(arrivalText(l, [{ id: 102, name: "Quenra", avatar: 2, online: true }])).toBe(want);
  });
});
