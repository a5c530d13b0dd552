// The demo's chat: each channel's history made on first use, the chat windows it hands to the page,
// older and newer loads, arrivals with unread and mention counts, background messages, read marks,
// pins, replies, edits, deletes, reactions with their refusals, and downloads.
import type { ChatView, DownloadView, PinsView, PreviewView, U32, UploadView, UserView, View } from "../store/view";
import type { DemoHandlers, DemoServer } from "./server";
import { GENEL, ME_PERSON, personOf } from "./dataset";
import { historySize, makeHistory, reaction, snippet } from "./chat-history";

export const WINDOW = 50;
export const MAX_WINDOW = 500;
const SEND_DELAY_MS = 90;
const PREVIEW_DELAY_MS = 600;
export const HISTORY_MS = 700;
export const SLOW_HISTORY_MS = 4000;
export const PAGE_MS = 400;
export const JUMP_MS = 300;
export const BACKGROUND_EVERY_MS = 2500;
export const BACKGROUND_GAP_MS = 9000;
export const MAX_PINS = 50;
export const MAX_REACTIONS = 20;

export const BACKGROUND_TEXTS = [
  "anyone up for a round later?",
  "the new mic sounds so much cleaner",
  "brb, grabbing tea ☕",
  "Strong NS is wild, I can't hear the fan at all",
  "pushing the server update tonight",
  "lol",
  "who's in the gaming channel?",
  "that latency is unreal for a homelab",
];

interface ChatState {
  nextId: number;
  histories: Map<U32, ChatView[]>;
  loaded: Set<U32>;
  pins: Map<U32, number[]>;
  pinsLoaded: Set<U32>;
  pinsLoading: Set<U32>;
  pinsError: Map<U32, string>;
  lastBackground: number;
  uploadKey: number;
  uploadMime: Map<number, string>;
}

const states = new WeakMap<DemoServer, ChatState>();

function chatState(server: DemoServer): ChatState {
  let s = states.get(server);
  if (!s) {
    s = {
      nextId: 1,
      histories: new Map(),
      loaded: new Set(),
      pins: new Map(),
      pinsLoaded: new Set(),
      pinsLoading: new Set(),
      pinsError: new Map(),
      lastBackground: -Infinity,
      uploadKey: 0,
      uploadMime: new Map(),
    };
    states.set(server, s);
  }
  return s;
}

const nextId = (server: DemoServer) => chatState(server).nextId++;

/** A channel's history, made on first use. */
export function history(server: DemoServer, channel: U32): ChatView[] {
  const s = chatState(server);
  let lines = s.histories.get(channel);
  if (!lines) {
    const v = server.view;
    const n = historySize(channel, server.params.has("fresh"), server.params.has("long"));
    lines = makeHistory(channel, n, server.clock.wallNow(), () => nextId(server), server.params.has("days"), { name: v.name, avatar: v.avatar });
    s.histories.set(channel, lines);
    s.pins.set(
      channel,
      lines.filter((l) => l.pinned).map((l) => l.id).reverse(),
    );
  }
  return lines;
}

const isText = (v: View, id: U32 | null) => id !== null && v.channels.some((c) => c.id === id && c.kind === "text");
const isNotice = (l: ChatView) => l.id === 0;

/**
 * The newest window of a channel as a change of the View (a new window: the epoch rises); with
 * `long` in the address a window as long as a window may grow.
 */
export function windowOf(server: DemoServer, channel: U32 | null, v: View = server.view): Partial<View> {
  const lines = channel === null ? [] : history(server, channel);
  const size = server.params.has("long") ? MAX_WINDOW : WINDOW;
  return {
    chat: lines.slice(-size),
    chatMore: lines.length > size,
    chatNewer: false,
    chatLoadingOlder: false,
    chatLoadingNewer: false,
    chatEpoch: v.chatEpoch + 1,
  };
}

/**
 * The window of 50 lines around message `id` (24 before it) with a jump to it, or a missed jump when
 * the channel's history does not hold it.
 */
function windowAround(server: DemoServer, channel: U32, id: number): Partial<View> {
  const v = server.view;
  const lines = history(server, channel);
  const at = lines.findIndex((l) => l.id === id);
  if (at < 0) return { chatJumpMissed: v.chatJumpMissed + 1 };
  const from = Math.max(0, at - 24);
  const to = Math.min(lines.length, from + WINDOW);
  return {
    chat: lines.slice(from, to),
    chatMore: from > 0,
    chatNewer: to < lines.length,
    chatLoadingOlder: false,
    chatLoadingNewer: false,
    chatEpoch: v.chatEpoch + 1,
    chatJump: { seq: v.chatJump.seq + 1, id },
  };
}

/** Jumps to message `id` of the open `channel`: in the window at once, else its window after 300 ms. */
function jumpTo(server: DemoServer, channel: U32, id: number): void {
  const v = server.view;
  if (v.openText !== channel || id === 0) return;
  if (v.chat.some((l) => l.id === id)) {
    server.update({ chatJump: { seq: v.chatJump.seq + 1, id } });
    return;
  }
  server.after(JUMP_MS, () => {
    if (server.view.openText === channel) server.update(windowAround(server, channel, id));
  });
}

/** The pin record of `channel` as the View shows it. */
function pinsOf(server: DemoServer, channel: U32): PinsView {
  const s = chatState(server);
  const loaded = s.pinsLoaded.has(channel);
  const lines = history(server, channel);
  const messages = loaded ? (s.pins.get(channel) ?? []).map((id) => lines.find((l) => l.id === id)!).filter(Boolean) : [];
  return { messages, count: messages.length, loaded, loading: s.pinsLoading.has(channel), more: false, error: s.pinsError.get(channel) ?? null };
}

/** Publishes the pin record when `channel` is the open one. */
function publishPins(server: DemoServer, channel: U32): void {
  if (server.view.openText === channel) server.update({ pins: pinsOf(server, channel) });
}

/** Loads the pins of a channel after 300 ms (quiet) or 500 ms (asked for; fails with `pinsfail`). */
function loadPins(server: DemoServer, channel: U32, explicit: boolean): void {
  const s = chatState(server);
  if (s.pinsLoading.has(channel)) return;
  s.pinsLoading.add(channel);
  s.pinsError.delete(channel);
  publishPins(server, channel);
  server.after(explicit ? 500 : 300, () => {
    s.pinsLoading.delete(channel);
    if (explicit && server.params.has("pinsfail")) s.pinsError.set(channel, "loading pins too fast, wait a moment");
    else s.pinsLoaded.add(channel);
    publishPins(server, channel);
  });
}

/** Changes line `id` of `channel` in its history and in the shown window. */
function changeLine(server: DemoServer, channel: U32, id: number, change: (l: ChatView) => ChatView): void {
  const lines = history(server, channel);
  const at = lines.findIndex((l) => l.id === id);
  if (at >= 0) lines[at] = change(lines[at]);
  const v = server.view;
  if (v.chatTarget === channel && v.chat.some((l) => l.id === id)) {
    server.update({ chat: v.chat.map((l) => (l.id === id ? lines[at] ?? change(l) : l)) });
  }
  publishPins(server, channel);
}

/** Shows a line in the chat window (and keeps it in the history when it has an id). */
function append(server: DemoServer, channel: U32, line: ChatView): void {
  if (line.id !== 0) history(server, channel).push(line);
  const v = server.view;
  if (v.chatNewer) return;
  server.update({ chat: [...v.chat, line].slice(-MAX_WINDOW), chatSeq: v.chatSeq + 1 });
}

/** Adds a notice line (no id, no author) to the shown chat. */
export function notice(server: DemoServer, text: string): void {
  const channel = server.view.chatTarget;
  if (channel === null) return;
  append(server, channel, {
    id: 0,
    from: null,
    avatar: 0,
    mine: false,
    previews: [],
    files: [],
    text,
    tsMs: server.clock.wallNow(),
    mentionsMe: false,
    reply: null,
    edited: false,
    deleted: false,
  });
}

/** Whether the user reads `channel` now: open, window focused, list at the bottom, not marked unread. */
function reading(server: DemoServer, channel: U32): boolean {
  const { state, view } = server;
  return view.openText === channel && state.focused && state.atBottom && !state.markedUnread.has(channel);
}

/** A line arrives in a channel: unread counts, the divider, the window or the history. */
export function deliver(server: DemoServer, channel: U32, line: ChatView): void {
  const { state } = server;
  state.typing = state.typing.filter((t) => !(t.channel === channel && t.person === line.person));
  let v = server.view;
  if (isText(v, channel) && !line.mine && !reading(server, channel)) {
    if (v.openText === channel && v.chatDivider === null) {
      const lines = history(server, channel);
      server.update({ chatDivider: lines.length ? lines[lines.length - 1].id : 0 });
    }
    state.unread.set(channel, (state.unread.get(channel) ?? 0) + 1);
    if (line.mentionsMe) state.mentions.set(channel, (state.mentions.get(channel) ?? 0) + 1);
  }
  v = server.view;
  if (v.chatTarget === channel) {
    append(server, channel, line);
  } else {
    history(server, channel).push(line);
    const unseen = channel === v.channel && v.openText !== null && !line.mine && line.from !== null;
    server.update(unseen ? { callChatUnseen: v.callChatUnseen + 1 } : {});
  }
}

/** One background message, when 9 s passed since the last and a coin toss allows. */
export function backgroundMessage(server: DemoServer): void {
  const v = server.view;
  const s = chatState(server);
  if (v.conn.kind !== "connected" || v.channel === null) return;
  if (server.elapsed() - s.lastBackground < BACKGROUND_GAP_MS) return;
  const random = server.clock.random;
  if (random() >= 0.5) return;
  const others = v.users.filter((u) => !u.isMe && u.channelId === v.channel);
  if (others.length === 0) return;
  s.lastBackground = server.elapsed();
  const user = others[Math.floor(random() * others.length)];
  let text = BACKGROUND_TEXTS[Math.floor(random() * BACKGROUND_TEXTS.length)];
  const toGenel = random() < 0.3;
  const mentions = toGenel && random() < 0.3;
  if (mentions) text += ` <@${ME_PERSON}>`;
  deliver(server, toGenel ? GENEL : v.channel, lineOf(server, user, text, mentions));
}

/** A new line of another user. */
function lineOf(server: DemoServer, user: UserView, text: string, mentionsMe: boolean): ChatView {
  return {
    id: nextId(server),
    from: user.name,
    avatar: user.avatar,
    person: personOf(user.id),
    mine: false,
    previews: [],
    files: [],
    text,
    tsMs: server.clock.wallNow(),
    mentionsMe,
    reply: null,
    edited: false,
    deleted: false,
  };
}

const historyDelay = (server: DemoServer) => (server.params.has("slowhistory") ? SLOW_HISTORY_MS : HISTORY_MS);

/** User `name` (another user of the demo) posts `text` in `channel` at once. */
export function sayAs(server: DemoServer, channel: U32, name: string, text: string): void {
  const user = server.view.users.find((u) => u.name === name && !u.isMe);
  if (user) deliver(server, channel, lineOf(server, user, text, false));
}

/** Opens a text channel: the divider from its unread count, its window at once or after the first load. */
function openText(server: DemoServer, channel: U32): void {
  const v = server.view;
  if (v.conn.kind !== "connected" || !isText(v, channel) || v.openText === channel) return;
  const { state } = server;
  const s = chatState(server);
  const lines = history(server, channel);
  const u = state.unread.get(channel) ?? 0;
  state.atBottom = true;
  state.markedUnread.delete(channel);
  const divider = u > 0 ? (lines[lines.length - u - 1]?.id ?? 0) : null;
  const common: Partial<View> = { openText: channel, uploads: [], chatReplying: null, chatEditing: null, chatDivider: divider };
  if (s.loaded.has(channel)) {
    server.update({ ...common, ...windowOf(server, channel), chatReady: true, pins: pinsOf(server, channel) });
  } else {
    server.update({ ...common, chat: [], chatMore: false, chatNewer: false, chatEpoch: v.chatEpoch + 1, chatReady: false, pins: pinsOf(server, channel) });
    server.after(historyDelay(server), () => {
      s.loaded.add(channel);
      if (server.view.openText === channel) server.update({ ...windowOf(server, channel), chatReady: true });
    });
  }
  if (!s.pinsLoaded.has(channel)) loadPins(server, channel, false);
}

/** The open text channel's line `id` in the shown window, when it may be acted on. */
function openLine(server: DemoServer, id: number): { channel: U32; line: ChatView } | null {
  const v = server.view;
  if (v.openText === null || id === 0) return null;
  const line = v.chat.find((l) => l.id === id);
  return line ? { channel: v.openText, line } : null;
}

const utf8Length = (s: string) => new TextEncoder().encode(s).length;

export const chatHandlers: DemoHandlers = {
  openText: (server, a) => openText(server, a.channelId),
  showVoiceChat: (server) => {
    const v = server.view;
    server.update({
      openText: null,
      uploads: [],
      chatReplying: null,
      chatEditing: null,
      chatDivider: null,
      chatReady: true,
      callChatUnseen: 0,
      ...windowOf(server, v.channel),
    });
  },
  loadOlderChat: (server) => {
    const v = server.view;
    const first = v.chat.find((l) => !isNotice(l));
    if (!first || !v.chatMore || v.chatLoadingOlder || v.chatTarget === null) return;
    const target = v.chatTarget;
    server.update({ chatLoadingOlder: true });
    server.after(PAGE_MS, () => {
      const now = server.view;
      if (now.chatTarget !== target) return;
      const lines = history(server, target);
      const at = lines.findIndex((l) => l.id === now.chat.find((c) => !isNotice(c))?.id);
      const from = Math.max(0, at - WINDOW);
      server.update({ chat: [...lines.slice(from, Math.max(0, at)), ...now.chat], chatMore: from > 0, chatLoadingOlder: false });
    });
  },
  loadNewerChat: (server) => {
    const v = server.view;
    const last = [...v.chat].reverse().find((l) => !isNotice(l));
    if (v.openText === null || !last || !v.chatNewer || v.chatLoadingNewer) return;
    const channel = v.openText;
    server.update({ chatLoadingNewer: true });
    server.after(PAGE_MS, () => {
      const now = server.view;
      if (now.openText !== channel) return;
      const lines = history(server, channel);
      const at = lines.findIndex((l) => l.id === last.id);
      const added = lines.slice(at + 1, at + 1 + WINDOW);
      let chat = [...now.chat, ...added];
      let more = now.chatMore;
      if (chat.length > MAX_WINDOW) {
        chat = chat.slice(-MAX_WINDOW);
        more = true;
      }
      server.update({ chat, chatMore: more, chatNewer: at + 1 + WINDOW < lines.length, chatLoadingNewer: false });
    });
  },
  jumpToNewest: (server) => {
    const v = server.view;
    if (v.openText !== null && v.chatNewer) server.update(windowOf(server, v.openText));
  },
  jumpTo: (server, a) => {
    const v = server.view;
    if (v.openText !== null) jumpTo(server, v.openText, a.messageId);
  },
  showMessage: (server, a) => {
    const v = server.view;
    if (v.conn.kind !== "connected" || !isText(v, a.channelId) || a.messageId === 0) return;
    openText(server, a.channelId);
    if (server.view.chatReady) jumpTo(server, a.channelId, a.messageId);
    else server.after(historyDelay(server) + 20, () => jumpTo(server, a.channelId, a.messageId));
  },
  markAllRead: (server) => {
    server.state.unread.clear();
    server.state.mentions.clear();
    server.state.markedUnread.clear();
    server.update({ chatDivider: null });
  },
  markRead: (server, a) => {
    const { state } = server;
    state.unread.set(a.channelId, 0);
    state.mentions.set(a.channelId, 0);
    state.markedUnread.delete(a.channelId);
    server.update((v) => (v.openText === a.channelId ? { chatDivider: null } : {}));
  },
  markUnread: (server, a) => {
    const { state } = server;
    const lines = history(server, a.channelId);
    const from = lines.filter((l) => l.id >= a.messageId && !l.mine);
    state.unread.set(a.channelId, from.length);
    state.mentions.set(a.channelId, from.filter((l) => l.mentionsMe).length);
    state.markedUnread.add(a.channelId);
    server.update({ chatDivider: a.messageId - 1 });
  },
  loadPins: (server) => {
    const v = server.view;
    if (v.conn.kind === "connected" && v.openText !== null) loadPins(server, v.openText, true);
  },
  pinMessage: (server, a) => {
    const v = server.view;
    const channel = v.openText;
    if (channel === null || v.conn.kind !== "connected") return;
    const line = history(server, channel).find((l) => l.id === a.messageId);
    if (!line || isNotice(line) || line.deleted) return;
    const pins = chatState(server).pins;
    const list = pins.get(channel) ?? [];
    if (a.pinned && !list.includes(line.id) && list.length >= MAX_PINS) {
      server.after(90, () => notice(server, "pin not changed: a channel holds at most 50 pinned messages, unpin one first"));
      return;
    }
    server.after(120, () => {
      const rest = (pins.get(channel) ?? []).filter((id) => id !== line.id);
      pins.set(channel, a.pinned ? [line.id, ...rest] : rest);
      changeLine(server, channel, line.id, (l) => ({ ...l, pinned: a.pinned }));
    });
  },
  replyTo: (server, a) => {
    const found = openLine(server, a.messageId);
    if (!found) return;
    server.update({ chatReplying: { id: found.line.id, name: found.line.from ?? "", snippet: snippet(found.line.text) } });
  },
  cancelReply: (server) => server.update({ chatReplying: null }),
  editMessage: (server, a) => edit(server, (l) => l.id === a.messageId),
  editLast: (server) => edit(server, () => true),
  removeUpload: (server, a) => server.update((v) => ({ uploads: v.uploads.filter((u) => u.key !== a.key) })),
  sendChat: (server, a) => (server.view.chatEditing && server.view.openText !== null ? saveEdit(server, a.text) : send(server, a.text)),
  cancelEdit: (server) => server.update({ chatEditing: null }),
  deleteMessage: (server, a) => {
    const found = openLine(server, a.messageId);
    if (!found || !found.line.mine || found.line.deleted) return;
    const { channel, line } = found;
    if (server.view.chatEditing?.id === line.id) server.update({ chatEditing: null });
    server.after(90, () => {
      const pins = chatState(server).pins;
      pins.set(channel, (pins.get(channel) ?? []).filter((id) => id !== line.id));
      changeLine(server, channel, line.id, (l) => ({
        ...l,
        text: "",
        files: [],
        previews: [],
        mentionsMe: false,
        reply: null,
        reactions: undefined,
        pinned: false,
        deleted: true,
      }));
      for (const quoting of history(server, channel).filter((l) => l.reply?.id === line.id)) {
        changeLine(server, channel, quoting.id, (l) => ({ ...l, reply: { ...l.reply!, name: "", snippet: "", deleted: true } }));
      }
    });
  },
  react: (server, a) => {
    const v = server.view;
    const found = openLine(server, a.messageId);
    if (v.conn.kind !== "connected" || !found || found.line.deleted) return;
    const { channel, line } = found;
    const reactions = line.reactions ?? [];
    const refuse = (reason: string) => server.after(90, () => notice(server, `reaction not changed: ${reason}`));
    if (utf8Length(a.emoji) > 16) return refuse("not a single emoji");
    if (a.on && !reactions.some((r) => r.emoji === a.emoji) && reactions.length >= MAX_REACTIONS) return refuse("too many reactions");
    server.after(120, () =>
      changeLine(server, channel, line.id, (l) => {
        const list = l.reactions ?? [];
        const has = list.some((r) => r.emoji === a.emoji);
        const next = has
          ? list.map((r) => {
              if (r.emoji !== a.emoji) return r;
              const people = r.people.filter((p) => p !== ME_PERSON);
              return reaction(r.emoji, a.on ? [...people, ME_PERSON] : people);
            })
          : a.on
            ? [...list, reaction(a.emoji, [ME_PERSON])]
            : list;
        return { ...l, reactions: next.filter((r) => r.people.length > 0) };
      }),
    );
  },
  downloadFile: (server, a) => {
    const record = (got: number): DownloadView => ({ fileId: a.fileId, got, size: a.size, done: got >= a.size, error: null });
    const put = (d: DownloadView) => server.update((v) => ({ downloads: [...v.downloads.filter((x) => x.fileId !== a.fileId), d] }));
    put(record(0));
    [0.3, 0.7, 1].forEach((f, k) => server.after(250 * (k + 1), () => put(record(Math.round(a.size * f)))));
  },
};

/** Saves the open edit: a changed text replaces the message's after a moment, and its quotes' snippets. */
function saveEdit(server: DemoServer, raw: string): void {
  const v = server.view;
  const editing = v.chatEditing!;
  const channel = v.openText!;
  server.update({ chatEditing: null });
  const text = raw.trim();
  const line = history(server, channel).find((l) => l.id === editing.id);
  if (!line || text === editing.text.trim() || (text === "" && line.files.length === 0)) return;
  server.after(SEND_DELAY_MS, () => {
    changeLine(server, channel, line.id, (l) => ({ ...l, text, edited: true }));
    for (const quoting of history(server, channel).filter((l) => l.reply?.id === line.id)) {
      changeLine(server, channel, quoting.id, (l) => ({ ...l, reply: { ...l.reply!, snippet: snippet(text) } }));
    }
  });
}

/** The preview the demo's server "reads" for the first address in a sent text: none for a private
 * or local host, or for an address that cannot be parsed. */
export function demoPreview(text: string): PreviewView | null {
  const found = /https?:\/\/(\S+)/.exec(text);
  if (!found || /^(localhost|127\.|192\.168\.|10\.)/.test(found[1])) return null;
  let host: string;
  try {
    host = new URL(found[0]).host;
  } catch {
    return null;
  }
  if (host === "") return null;
  return { url: found[0], title: `A page at ${host}`, description: "What the server read from the page.", siteName: host, image: null };
}

/** Sends a new message: refused as spam with the text handed back, else the user's own line. */
function send(server: DemoServer, raw: string): void {
  const v = server.view;
  const text = raw.trim();
  const channel = v.chatTarget;
  const uploads = v.uploads;
  const done = uploads.filter((u) => u.done && u.error === null);
  if ((text === "" && done.length === 0) || uploads.some((u) => !u.done && u.error === null) || channel === null || v.conn.kind !== "connected") return;
  const replying = v.chatReplying;
  const quoted = replying ? v.chat.find((l) => l.id === replying.id) : undefined;
  const reply = replying
    ? { id: replying.id, name: replying.name, avatar: quoted?.avatar ?? 0, snippet: replying.snippet, deleted: false, mine: quoted?.mine ?? false }
    : null;
  const change: Partial<View> = { chatReplying: null };
  if (done.length > 0) change.uploads = [];
  server.update(v.chatNewer ? { ...change, ...windowOf(server, channel) } : change);
  server.after(SEND_DELAY_MS, () => {
    if (/spam/i.test(text)) {
      notice(server, "not sent: slow down (rate limit)");
      if (replying && server.view.chatReplying === null) server.update({ chatReplying: replying });
      server.restoreChat(text);
      return;
    }
    const me = server.view;
    const id = nextId(server);
    const preview = demoPreview(text);
    if (preview) server.after(PREVIEW_DELAY_MS, () => changeLine(server, channel, id, (l) => ({ ...l, previews: [preview] })));
    deliver(server, channel, {
      id,
      from: me.name,
      avatar: me.avatar,
      person: ME_PERSON,
      mine: true,
      previews: [],
      files: done.map((u) => ({ id: u.key + 50_000, name: u.name, size: u.size, mime: chatState(server).uploadMime.get(u.key) ?? "application/octet-stream" })),
      text,
      tsMs: server.clock.wallNow(),
      mentionsMe: false,
      reply,
      edited: false,
      deleted: false,
    });
  });
}

/** A file attached through the bridge: refused when too big or empty, else sent in three steps. */
export function attachDemoFile(server: DemoServer, file: { name?: string; size: number; type: string }): void {
  const v = server.view;
  if (v.conn.kind !== "connected" || v.chatTarget === null || v.uploads.length >= v.filesPerMessage) return;
  const s = chatState(server);
  const key = ++s.uploadKey;
  s.uploadMime.set(key, file.type || "application/octet-stream");
  const name = file.name || "pasted.png";
  const put = (u: UploadView) => server.update((view) => ({ uploads: view.uploads.some((x) => x.key === key) ? view.uploads.map((x) => (x.key === key ? u : x)) : [...view.uploads, u] }));
  const error = file.size > v.fileMaxBytes ? "bigger than 25 MB" : file.size === 0 ? "files must be 1 byte to 25 MB" : null;
  put({ key, name, size: file.size, sent: 0, done: false, error });
  if (error) return;
  [0.25, 0.6, 1].forEach((f, k) =>
    server.after(300 * (k + 1), () => {
      if (server.view.uploads.some((u) => u.key === key)) put({ key, name, size: file.size, sent: Math.round(file.size * f), done: f === 1, error: null });
    }),
  );
}


function edit(server: DemoServer, which: (l: ChatView) => boolean): void {
  const v = server.view;
  if (v.openText === null) return;
  const own = v.chat.filter((l) => l.mine && l.id !== 0 && !l.deleted && l.from !== null && which(l));
  const line = own[own.length - 1];
  if (line) server.update({ chatEditing: { id: line.id, text: line.text }, chatReplying: null });
}

/** Starts the background messages for the server's lifetime. */
export function startChat(server: DemoServer): void {
  server.every(BACKGROUND_EVERY_MS, () => backgroundMessage(server));
}
