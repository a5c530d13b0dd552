import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { fakeClock } from "../test/demo-clock";
import type { DemoServer } from "./server";
import { startDemoServer } from "./start";
import { demoPreview } from "./chat";
import { GENEL, LOBBY } from "./dataset";
import { SHOWCASE } from "./chat-history";
import type { ChatView } from "../store/view";

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2026-03-10T12:00:00Z"));
});
afterEach(() => {
  vi.useRealTimers();
});

/** A demo connected (in the Lobby), with the background messages kept quiet unless asked for. */
function connected(query = "", seed = 42): DemoServer {
  const s = startDemoServer(new URLSearchParams(query), fakeClock(seed));
  s.dispatch({ type: "connect", server: s.view.server, name: s.view.name, token: "" });
  vi.advanceTimersByTime(1100);
  return s;
}

function openGenel(s: DemoServer): void {
  s.dispatch({ type: "openText", channelId: GENEL });
  vi.advanceTimersByTime(700);
}

const last = (s: DemoServer, k: number): ChatView => s.view.chat[s.view.chat.length - k];

describe("demo chat", () => {
  test("the Lobby's window after connecting, older loads twice, then the start", () => {
    const s = connected();
    const v = s.view;
    expect([v.chat.length, v.chatMore, v.chat[0].text, v.chat[48].text, v.chat[49].text]).toEqual([
      50,
      true,
      "message 90",
      "message 138",
      "line one\nline two of message 139",
    ]);
    expect(v.chat[0].id).toBe(91);
    s.dispatch({ type: "loadOlderChat" });
    expect(s.view.chatLoadingOlder).toBe(true);
    vi.advanceTimersByTime(400);
    expect([s.view.chat.length, s.view.chatMore, s.view.chatLoadingOlder]).toEqual([100, true, false]);
    s.dispatch({ type: "loadOlderChat" });
    vi.advanceTimersByTime(400);
    expect([s.view.chat.length, s.view.chatMore, s.view.chat[0].text]).toEqual([140, false, "message 0"]);
  });

  test("opening genel: loading for 700 ms, the divider before the last four lines, the special lines", () => {
    const s = connected();
    expect(s.view.channels.find((c) => c.id === GENEL)).toMatchObject({ unread: 4, mentions: 1 });
    s.dispatch({ type: "openText", channelId: GENEL });
    expect([s.view.chatReady, s.view.chat.length, s.view.openText]).toEqual([false, 0, GENEL]);
    vi.advanceTimersByTime(699);
    expect(s.view.chatReady).toBe(false);
    vi.advanceTimersByTime(1);
    const v = s.view;
    expect(v.chatReady).toBe(true);
    expect(v.chatDivider).toBe(last(s, 5).id);
    // Read at once: the window has focus and the list is at the bottom.
    expect(v.channels.find((c) => c.id === GENEL)!.mentions).toBe(0);
    expect(last(s, 1).reactions).toEqual([{ emoji: "😂", people: [102, 103, 104, 105], mine: false }]);
    expect(last(s, 2).text).toBe(SHOWCASE);
    expect(last(s, 2).previews.map((p) => [p.siteName, p.image])).toEqual([["example.com", null], ["YouTube", 9003]]);
    expect(last(s, 2).reactions!.map((r) => [r.emoji, r.mine])).toEqual([["👍", true], ["🎉", false]]);
    expect([last(s, 3).files.map((f) => f.id), last(s, 3).pinned]).toEqual([[9001, 9002], true]);
    expect([last(s, 4).mentionsMe, last(s, 4).text]).toEqual([true, "hey <@101>, can you check the build tonight? cc <@all>"]);
    expect(last(s, 5).reply).toMatchObject({ snippet: "message 3", deleted: false });
    expect([last(s, 7).mine, last(s, 7).from, last(s, 7).edited]).toEqual([true, "Tavrin", true]);
    expect([last(s, 8).deleted, last(s, 9).reply?.deleted, last(s, 10).pinned]).toEqual([true, true, true]);
    // Lobby was used first: its 140 lines took ids 1 to 140.
    expect(v.chat[0].id).toBe(151);
    vi.advanceTimersByTime(300);
    expect(s.view.pins!.messages.map((m) => m.id)).toEqual([last(s, 3).id, last(s, 10).id, 143]);
  });

  test("reactions toggle after 120 ms; long emoji and the 21st reaction are refused with notices", () => {
    const s = connected();
    openGenel(s);
    const id = last(s, 2).id;
    s.dispatch({ type: "react", messageId: id, emoji: "👍", on: false });
    vi.advanceTimersByTime(119);
    expect(s.view.chat.find((l) => l.id === id)!.reactions![0].people).toContain(101);
    vi.advanceTimersByTime(1);
    expect(s.view.chat.find((l) => l.id === id)!.reactions![0]).toEqual({ emoji: "👍", people: [102, 103], mine: false });
    s.dispatch({ type: "react", messageId: id, emoji: "🎉", on: true });
    vi.advanceTimersByTime(120);
    expect(s.view.chat.find((l) => l.id === id)!.reactions![1]).toEqual({ emoji: "🎉", people: [104, 101], mine: true });

    s.dispatch({ type: "react", messageId: id, emoji: "🇹🇷", on: true });
    s.dispatch({ type: "react", messageId: id, emoji: "👩‍👩‍👧‍👦", on: true });
    vi.advanceTimersByTime(120);
    expect(s.view.chat.find((l) => l.id === id)!.reactions!.map((r) => r.emoji)).toEqual(["👍", "🎉", "🇹🇷"]);
    expect(last(s, 1)).toMatchObject({ id: 0, from: null, text: "reaction not changed: not a single emoji" });

    for (let k = 0; k < 17; k++) s.dispatch({ type: "react", messageId: id, emoji: String.fromCodePoint(0x1f600 + k), on: true });
    vi.advanceTimersByTime(120);
    expect(s.view.chat.find((l) => l.id === id)!.reactions!).toHaveLength(20);
    s.dispatch({ type: "react", messageId: id, emoji: "🦀", on: true });
    vi.advanceTimersByTime(120);
    expect(last(s, 1).text).toBe("reaction not changed: too many reactions");
  });

  test("delete, pin and mark unread", () => {
    const s = connected();
    openGenel(s);
    const own = last(s, 7).id;
    const other = last(s, 6).id;
    s.dispatch({ type: "deleteMessage", messageId: other });
    s.dispatch({ type: "deleteMessage", messageId: own });
    vi.advanceTimersByTime(90);
    expect(s.view.chat.find((l) => l.id === own)).toMatchObject({ deleted: true, text: "", edited: true });
    expect(s.view.chat.find((l) => l.id === other)!.deleted).toBe(false);

    s.dispatch({ type: "pinMessage", messageId: other, pinned: true });
    vi.advanceTimersByTime(300);
    expect(s.view.pins!.messages[0].id).toBe(other);
    expect(s.view.chat.find((l) => l.id === other)!.pinned).toBe(true);

    s.dispatch({ type: "markUnread", channelId: GENEL, messageId: other });
    expect(s.view.chatDivider).toBe(other - 1);
    // From the marked line on: the last six lines, none of them the user's own.
    expect(s.view.channels.find((c) => c.id === GENEL)!.unread).toBe(6);
    s.dispatch({ type: "markRead", channelId: GENEL });
    expect(s.view.chatDivider).toBeNull();
  });

  test("a 51st pin is refused", () => {
    const s = connected();
    openGenel(s);
    s.dispatch({ type: "loadOlderChat" });
    vi.advanceTimersByTime(400);
    const ids = s.view.chat.filter((l) => !l.pinned && !l.deleted).map((l) => l.id);
    for (const id of ids.slice(0, 47)) s.dispatch({ type: "pinMessage", messageId: id, pinned: true });
    vi.advanceTimersByTime(120);
    expect(s.view.pins!.count).toBe(50);
    s.dispatch({ type: "pinMessage", messageId: ids[47], pinned: true });
    vi.advanceTimersByTime(90);
    expect(last(s, 1).text).toBe("pin not changed: a channel holds at most 50 pinned messages, unpin one first");
  });

  test("background messages reach the Lobby or genel, at most one per 9 s, and count as unread", () => {
    // One person typing all the time: no typing bursts, whose messages would also reach genel.
    const s = connected("typing=1", 7);
    const before = s.view.chat.length;
    vi.advanceTimersByTime(120_000);
    const lobby = s.view.chat.length - before;
    const unread = s.view.channels.find((c) => c.id === GENEL)!.unread - 4;
    expect(lobby + unread).toBeGreaterThan(2);
    expect(lobby + unread).toBeLessThanOrEqual(120 / 9 + 1);
    const times = s.view.chat.slice(before).map((l) => l.tsMs);
    for (let k = 1; k < times.length; k++) expect(times[k] - times[k - 1]).toBeGreaterThanOrEqual(9000);
    expect(s.view.chatTarget).toBe(LOBBY);
  });

  test("downloads reach 30, 70 and 100 percent", () => {
    const s = connected();
    s.dispatch({ type: "downloadFile", fileId: 9002, size: 1000 });
    const got = [0, 250, 250, 250].map((ms) => (vi.advanceTimersByTime(ms), s.view.downloads[0].got));
    expect(got).toEqual([0, 300, 700, 1000]);
    expect(s.view.downloads).toHaveLength(1);
    expect(s.view.downloads[0].done).toBe(true);
  });

  test("fresh histories are empty; days spreads genel over days", () => {
    const fresh = connected("fresh");
    expect(fresh.view.chat).toEqual([]);
    const days = connected("days");
    openGenel(days);
    const v = days.view;
    const span = v.chat[v.chat.length - 1].tsMs - v.chat[0].tsMs;
    expect(span).toBeGreaterThan(86_400_000);
  });
});

describe("demo jumps", () => {
  test("a jump in the window raises the number; one outside loads the window around it after 300 ms", () => {
    const s = connected("quiet");
    openGenel(s);
    const epoch = s.view.chatEpoch;
    const inWindow = last(s, 3).id;
    s.dispatch({ type: "jumpTo", messageId: inWindow });
    s.dispatch({ type: "jumpTo", messageId: inWindow });
    expect([s.view.chatJump, s.view.chatEpoch]).toEqual([{ seq: 2, id: inWindow }, epoch]);

    // genel's line 3 (ids 141 on) lies before its newest window of 50.
    const quoted = last(s, 5).reply!.id;
    s.dispatch({ type: "jumpTo", messageId: quoted });
    vi.advanceTimersByTime(299);
    expect(s.view.chatJump.seq).toBe(2);
    vi.advanceTimersByTime(1);
    const v = s.view;
    expect([v.chat[0].id, v.chat.length, v.chatMore, v.chatNewer, v.chatEpoch, v.chatJump]).toEqual([141, 50, false, true, epoch + 1, { seq: 3, id: quoted }]);

    // New lines only grow the history while newer lines wait; the newest window comes back on request.
    s.dispatch({ type: "sendChat", text: "hello" });
    vi.advanceTimersByTime(90);
    expect(s.view.chatNewer).toBe(false);
    expect(s.view.chat[s.view.chat.length - 1].text).toBe("hello");
    s.dispatch({ type: "jumpTo", messageId: quoted });
    vi.advanceTimersByTime(300);
    expect(s.view.chatNewer).toBe(true);
    s.dispatch({ type: "jumpToNewest" });
    expect([s.view.chatNewer, s.view.chat[s.view.chat.length - 1].text]).toEqual([false, "hello"]);
  });

  test("a missing message raises the missed counter; showMessage opens the channel first", () => {
    const s = connected("quiet");
    openGenel(s);
    s.dispatch({ type: "jumpTo", messageId: 99_999 });
    vi.advanceTimersByTime(300);
    expect(s.view.chatJumpMissed).toBe(1);

    const linksLine = 151 + 60 + 5; // links is made after Lobby and genel: its line 5
    s.dispatch({ type: "showMessage", channelId: 11, messageId: linksLine });
    expect([s.view.openText, s.view.chatReady]).toEqual([11, false]);
    vi.advanceTimersByTime(720);
    expect(s.view.chatJump.id).toBe(linksLine);
  });
});

describe("demo sending", () => {
  test.each([
    ["look https://example.org/page", "https://example.org/page", "example.org"],
    ["two: http://a.example:8080/x and https://b.example", "http://a.example:8080/x", "a.example:8080"],
    ["https://localhost:3000/dev", null, null],
    ["see https://127.0.0.1/", null, null],
    ["router http://192.168.1.1", null, null],
    ["box https://10.0.0.5/admin", null, null],
    ["https://[bad", null, null],
    ["no address https:// here", null, null],
    ["plain text", null, null],
  ])("the preview of %j", (text, url, host) => {
    const p = demoPreview(text);
    expect(p && [p.url, p.title, p.siteName, p.description, p.image]).toEqual(
      url === null ? null : [url, `A page at ${host}`, host, "What the server read from the page.", null],
    );
  });

  test("a sent link gets its preview 600 ms after the line, in the window and the history", () => {
    const s = connected("quiet");
    openGenel(s);
    s.dispatch({ type: "sendChat", text: "look https://example.org/page" });
    vi.advanceTimersByTime(90);
    const id = last(s, 1).id;
    expect(last(s, 1).previews).toEqual([]);
    vi.advanceTimersByTime(599);
    expect(last(s, 1).previews).toEqual([]);
    vi.advanceTimersByTime(1);
    expect([last(s, 1).id, last(s, 1).previews.map((p) => p.title)]).toEqual([id, ["A page at example.org"]]);
  });

  test("a message becomes the user's own line with its reply; spam is refused and handed back", () => {
    const s = connected("quiet");
    openGenel(s);
    const restored: string[] = [];
    s.onChatRestore((t) => restored.push(t));
    const quoted = last(s, 1);
    s.dispatch({ type: "replyTo", messageId: quoted.id });
    s.dispatch({ type: "sendChat", text: "  on my way  " });
    expect(s.view.chatReplying).toBeNull();
    vi.advanceTimersByTime(90);
    const mine = last(s, 1);
    expect([mine.text, mine.mine, mine.reply?.id, mine.reply?.name]).toEqual(["on my way", true, quoted.id, quoted.from]);

    s.dispatch({ type: "replyTo", messageId: quoted.id });
    s.dispatch({ type: "sendChat", text: "SPAM here" });
    vi.advanceTimersByTime(90);
    expect([last(s, 1).text, last(s, 1).id, s.view.chatReplying?.id, restored]).toEqual(["not sent: slow down (rate limit)", 0, quoted.id, ["SPAM here"]]);

    const count = s.view.chat.length;
    s.dispatch({ type: "sendChat", text: "   " });
    vi.advanceTimersByTime(200);
    expect(s.view.chat.length).toBe(count);
  });

  test("saving an edit changes the text and its quotes; an unchanged text only closes the edit", () => {
    const s = connected("quiet");
    openGenel(s);
    s.dispatch({ type: "editLast" });
    const id = s.view.chatEditing!.id;
    s.dispatch({ type: "sendChat", text: ` ${s.view.chatEditing!.text} ` });
    vi.advanceTimersByTime(200);
    expect(s.view.chatEditing).toBeNull();
    const before = s.view.chat.find((l) => l.id === id)!;
    s.dispatch({ type: "editLast" });
    s.dispatch({ type: "sendChat", text: "fixed for good" });
    expect(s.view.chatEditing).toBeNull();
    vi.advanceTimersByTime(90);
    const after = s.view.chat.find((l) => l.id === id)!;
    expect([before.text !== "fixed for good", after.text, after.edited]).toEqual([true, "fixed for good", true]);
  });
});
