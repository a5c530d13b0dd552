import { describe, expect, test } from "vitest";
import { emptyView } from "../demo/initial-view";
import type { ChannelView, UserView, View } from "../store/view";
import { bannerLine } from "./ConnectionBanner";
import { autoOpenChannel, startRename, stepRename } from "./flows";
import { stepTextChannel } from "./keys";
import { pageRole } from "./App";
import { documentTitle, panelStart } from "./MainPage";
import { pushToast, viewToasts, type Toast } from "./toasts";

const view = (over: Partial<View> = {}): View => ({ ...emptyView(), ...over });
const conn = (kind: View["conn"]["kind"], attempt: number | null = null, retryInSecs: number | null = null) => ({ kind, attempt, retryInSecs });
const user = (id: number, name: string, channelId: number | null, isMe = false) => ({ id, name, channelId, isMe }) as UserView;
const text = (id: number, unread = 0, notify: ChannelView["notify"] = "mentions") => ({ id, kind: "text", unread, notify }) as ChannelView;

describe("page role and start state", () => {
  test.each([
    ["", "main"],
    ["?window=compact", "compact"],
    ["?window=screen", "screen"],
    ["?window=mini", "main"],
  ])("%j is the %s page", (search, role) => expect(pageRole(search)).toBe(role));

  test.each([
    ["chat", "0", { callChatOpen: true, settings: null, shortcuts: false, voiceTest: false }],
    [null, "1", { callChatOpen: true, settings: null }],
    ["settings-ns", null, { callChatOpen: false, settings: "ns" }],
    ["settings-keys", null, { settings: "keys" }],
    ["settings", null, { settings: "audio" }],
    ["shortcuts", null, { shortcuts: true }],
    ["test", null, { voiceTest: true }],
  ])("panel %j with stored %j", (panel, stored, want) => expect(panelStart(panel, stored)).toMatchObject(want));

  test("the title", () => {
    expect([documentTitle(""), documentTitle("Homelab")]).toEqual(["Dovrin", "Dovrin — Homelab"]);
  });
});

describe("connection banner", () => {
  test.each([
    [view({ screen: "main", conn: conn("reconnecting", 1, 3) }), "Retrying in 3s"],
    [view({ screen: "main", conn: conn("reconnecting", 1, null) }), "Retrying in 0s"],
    [view({ screen: "main", conn: conn("connecting", 2) }), "Reconnecting (try 2)…"],
    [view({ screen: "main", conn: conn("connecting") }), null],
    [view({ screen: "connect", conn: conn("reconnecting", 1, 3) }), null],
    [view({ screen: "main", conn: conn("connected") }), null],
  ])("%#", (v, line) => expect(bannerLine(v)).toBe(line));
});

describe("toasts", () => {
  const inLobby = (users: UserView[], over: Partial<View> = {}) => view({ conn: conn("connected"), channel: 1, users, ...over });
  const me = user(1, "Tavrin", 1, true);

  test("the list keeps the newest three and adds the new one", () => {
    let list: Toast[] = [1, 2, 3].map((id) => ({ id, kind: "ok", text: String(id) }));
    list = pushToast(list, { id: 4, kind: "ok", text: "4" });
    list = pushToast(list, { id: 5, kind: "ok", text: "5" });
    expect(list.map((t) => t.id)).toEqual([2, 3, 4, 5]);
  });

  test.each([
    ["reconnected after reconnecting", view({ conn: conn("reconnecting", 1, 1) }), inLobby([me]), true, [["ok", "Reconnected"]]],
    ["reconnected after a numbered try", view({ conn: conn("connecting", 2) }), inLobby([me]), true, [["ok", "Reconnected"]]],
    ["a first connect is no reconnect", view({ conn: conn("connecting") }), inLobby([me]), true, []],
    [
      "joins and leaves while unfocused",
      inLobby([me, user(2, "Quenra", 1), user(3, "Halvo", 1)]),
      inLobby([me, user(2, "Quenra", 1), user(3, "Halvo", 2), user(5, "Pennu", 1)]),
      false,
      [["join", "Pennu joined"], ["leave", "Halvo left"]],
    ],
    ["no joins while focused and wide", inLobby([me]), inLobby([me, user(5, "Pennu", 1)]), true, []],
    ["no joins when the user moved", inLobby([me]), inLobby([me, user(5, "Pennu", 2)], { channel: 2 }), false, []],
    [
      "an error while connected is explained",
      inLobby([me]),
      inLobby([me], { error: "join refused: channel is full" }),
      true,
      [["error", "channel is full"]],
    ],
    ["an error while not connected is left to the screens", view(), view({ error: "server and name are required" }), true, []],
  ])("%s", (_, prev, next, focused, want) => {
    expect(viewToasts(prev, next, { focused, narrow: false }).map((t) => [t.kind, t.text])).toEqual(want);
  });

  test("camera errors", () => {
    const prev = view();
    const next = view({ camera: { ...prev.camera, error: "camera busy" } });
    expect(viewToasts(prev, next, { focused: true, narrow: false })).toEqual([{ kind: "error", text: "Camera off: camera busy" }]);
    expect(viewToasts(next, { ...next }, { focused: true, narrow: false })).toEqual([]);
  });
});

describe("previous and next text channel", () => {
  const channels = [text(10), { id: 1, kind: "voice" } as ChannelView, text(11, 2, "off"), text(12, 3), text(13)];
  test.each([
    [null, 1, false, 10],
    [null, -1, false, 13],
    [10, 1, false, 11],
    [10, -1, false, 13],
    [13, 1, false, 10],
    [10, 1, true, 12],
    [12, 1, true, null],
    [null, -1, true, 12],
  ] as const)("open %s, step %s, unread %s: %s", (open, step, unread, want) => {
    expect(stepTextChannel(channels, open, step, unread)).toBe(want);
  });
});

describe("flows", () => {
  const channels = [{ id: 1, kind: "voice" } as ChannelView, text(10), text(11)];
  test("auto-open: the stored channel of this server, else the first text channel", () => {
    expect(autoOpenChannel(view({ channels }), "11")).toBe(11);
    expect(autoOpenChannel(view({ channels }), "99")).toBe(10);
    expect(autoOpenChannel(view({ channels }), null)).toBe(10);
    expect(autoOpenChannel(view({ channels: [channels[0]] }), null)).toBeNull();
  });

  test("rename: disconnect and connect under the new name, then restore both channels", () => {
    const before = view({ server: "h:1", token: "t", channel: 3, openText: 11, conn: conn("connected"), channels: [...channels, { id: 3, kind: "voice" } as ChannelView] });
    const { flow, actions } = startRename(before, "Drenna");
    expect(actions).toEqual([{ type: "disconnect" }, { type: "connect", server: "h:1", name: "Drenna", token: "t" }]);
    let step = stepRename(flow, view({ conn: conn("idle") }));
    expect(step.flow).toBe(flow);
    step = stepRename(step.flow!, view({ conn: conn("connecting") }));
    expect(step.flow?.started).toBe(true);
    step = stepRename(step.flow!, { ...before, channel: 1 });
    expect([step.flow, step.actions, step.autoOpened]).toEqual([null, [{ type: "join", channelId: 3 }, { type: "openText", channelId: 11 }], true]);
  });

  test("rename ends on an error before it started, and on idle after it started", () => {
    const flow = { channel: null, openText: null, started: false };
    expect(stepRename(flow, view({ error: "name must be 1 to 32 characters" })).flow).toBeNull();
    expect(stepRename({ ...flow, started: true }, view()).flow).toBeNull();
  });
});
