import { describe, expect, test } from "vitest";
import type { ChannelView } from "../store/view";
import { connectionPill, speakingLine, textRow } from "./rows";

const ch = (over: Partial<ChannelView>) => ({ id: 10, name: "genel", kind: "text", echo: false, members: [], unread: 0, mentions: 0, notify: "mentions", topic: "", ...over }) as ChannelView;

describe("text channel rows", () => {
  test.each([
    ["open with 12 unread: no count", ch({ unread: 12, notify: "all" }), true, null, "genel, text channel, open"],
    ["off with mentions: the bell only", ch({ unread: 3, mentions: 2, notify: "off" }), false, { kind: "off" }, "genel, text channel, notifications off"],
    ["mentions level, unread only: a dot", ch({ unread: 4 }), false, { kind: "dot" }, "genel, text channel, 4 unread"],
    ["all level: a count", ch({ unread: 120, notify: "all" }), false, { kind: "count", text: "99+" }, "genel, text channel, 120 unread"],
    ["a mention wins", ch({ unread: 4, mentions: 1 }), false, { kind: "mentions", text: "@1" }, "genel, text channel, 4 unread, 1 mention"],
  ])("%s", (_, c, open, mark, label) => {
    const row = textRow(c, open);
    expect([row.mark, row.label]).toEqual([mark, label]);
  });
});

describe("rail words", () => {
  test.each([
    [{ kind: "idle", attempt: null, retryInSecs: null }, "Offline"],
    [{ kind: "connecting", attempt: null, retryInSecs: null }, "Connecting…"],
    [{ kind: "connecting", attempt: 2, retryInSecs: null }, "Reconnecting · try 2"],
    [{ kind: "reconnecting", attempt: 1, retryInSecs: 3 }, "Reconnecting in 3s"],
  ] as const)("pill %j", (conn, text) => expect(connectionPill(conn)?.text).toBe(text));

  test.each([
    [[{ name: "Tavrin", isMe: true }], "You are speaking"],
    [[{ name: "Quenra", isMe: false }], "Quenra is speaking"],
    [[{ name: "Tavrin", isMe: true }, { name: "Quenra", isMe: false }], "You, Quenra are speaking"],
    [[], "4 in the call"],
  ])("speaking %j", (speakers, line) => expect(speakingLine(speakers, 4)).toBe(line));
});
