import { expect, test } from "vitest";
import { shownCollapsed, speakersLine, textMark, textRowName } from "./marks";
import type { NotifyLevel } from "../store/view";

const c = (unread: number, mentions: number, notify: NotifyLevel) => ({ name: "genel", unread, mentions, notify });

test.each([
  ["open channel with 12 unread", c(12, 0, "all"), true, null],
  ["level off with mentions", c(3, 2, "off"), false, { kind: "off" }],
  ["level mentions with unread only", c(5, 0, "mentions"), false, { kind: "dot" }],
  ["level all with unread", c(5, 0, "all"), false, { kind: "count", text: "5" }],
  ["150 mentions", c(200, 150, "mentions"), false, { kind: "mentions", text: "@99+" }],
  ["nothing new", c(0, 0, "all"), false, null],
] as const)("%s", (_, ch, open, mark) => {
  expect(textMark(ch, open)).toEqual(mark);
});

test("accessible names count as shown", () => {
  expect(textRowName(c(4, 1, "mentions"), false, true)).toBe("genel, text channel, 4 unread, 1 mention, draft");
  expect(textRowName(c(4, 2, "mentions"), true, false)).toBe("genel, text channel, open");
  expect(textRowName(c(4, 2, "off"), false, false)).toBe("genel, text channel, notifications off");
});

test("a collapsed section keeps the open channel and unread channels not at off", () => {
  expect(shownCollapsed(c(3, 0, "off"), false)).toBe(false);
  expect(shownCollapsed(c(0, 0, "all"), true)).toBe(true);
  expect(shownCollapsed(c(1, 0, "mentions"), false)).toBe(true);
});

test.each([
  [[], true, "You are speaking"],
  [["Ada"], false, "Ada is speaking"],
  [["Ada"], true, "You, Ada are speaking"],
  [["Ada", "Bo"], false, "Ada, Bo are speaking"],
] as const)("speakers %j with me %s", (names, me, line) => {
  expect(speakersLine(names, me)).toBe(line);
});
