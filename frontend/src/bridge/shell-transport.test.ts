import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { createShellTransport } from "./shell-transport";
import { FakeShell, flush } from "../test/fake-shell";
import type { Transport } from "./transport";
import { chatLine } from "../test/chat-line";
import type { ChatView, View } from "../store/view";
import { emptyView } from "../demo/initial-view";

let shell: FakeShell;
let t: Transport;
let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  shell = new FakeShell();
  t = createShellTransport(shell);
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => warn.mockRestore());

describe("state and hello", () => {
  test("onState pulls state first, then says hello; a failing hello is silent", async () => {
    t.onState(() => {});
    expect(shell.calls.map((c) => c.command)).toEqual(["latest", "hello"]);
    expect(shell.calls[1].args).toBeUndefined();
    shell.callsOf("hello")[0].reject(new Error("core stopped"));
    await flush();
    expect(warn).not.toHaveBeenCalled();
  });

  test("a View keeps the previous View's objects for what did not change, as the rows' memo needs", async () => {
    const views: View[] = [];
    t.onState((v) => views.push(v));
    // Each reply is text parsed afresh, as the shell's are.
    const reply = (seq: number, chat: ChatView[]) => JSON.parse(JSON.stringify({ seq, value: { seq, chat, people: [{ id: 4 }] } }));
    shell.callsOf("latest")[0].resolve(reply(1, [chatLine(1), chatLine(2)]));
    await flush();
    shell.emit("state");
    shell.callsOf("latest")[1].resolve(reply(2, [chatLine(2), chatLine(3)]));
    await flush();
    expect(views).toHaveLength(2);
    expect(views[1].chat[0]).toBe(views[0].chat[1]);
    expect(views[1].chat[1]).toEqual(chatLine(3));
    expect(views[1].people).toBe(views[0].people);
  });

  test("a View sent as a change is rebuilt into exactly the View the shell holds, its unchanged lines the last View's", async () => {
    const views: View[] = [];
    t.onState((v) => views.push(v));
    const lines = Array.from({ length: 30 }, (_, i) => chatLine(i + 1, { tsMs: 1766000000000 + i }));
    const held: View = { ...emptyView(), chat: lines, chatSeq: 30, people: [{ id: 4, name: "Halvo", avatar: 3, online: true }] };
    const reacted = chatLine(30, { tsMs: 1766000000029, reactions: [{ emoji: "👍", people: [4], mine: false }] });
    const next: View = { ...held, chat: [...lines.slice(1, 29), reacted, chatLine(31)], chatSeq: 31, typing: [4] };
    shell.callsOf("latest")[0].resolve(JSON.parse(JSON.stringify({ seq: 1, value: held })));
    await flush();
    shell.emit("state");
    // What the shell writes for it: the members that changed, and the chat as runs of the held lines.
    const change = { seq: 2, base: 1, change: { typing: [4], chatSeq: 31 }, rows: { chat: [[1, 28], reacted, chatLine(31)] } };
    shell.callsOf("latest")[1].resolve(JSON.parse(JSON.stringify(change)));
    await flush();
    expect(views).toHaveLength(2);
    expect(JSON.stringify(views[1])).toBe(JSON.stringify(next));
    views[1].chat.slice(0, 28).forEach((line, i) => expect(line).toBe(views[0].chat[i + 1]));
    expect(views[1].people).toBe(views[0].people);
    expect(warn).not.toHaveBeenCalled();

    // A change that does not read is dropped and the whole View asked for.
    shell.emit("state");
    shell.callsOf("latest")[2].resolve({ seq: 3, base: 2, change: {}, rows: { chat: [[0, 99]] } });
    await flush();
    expect(views).toHaveLength(2);
    expect(shell.callsOf("latest")[3].args).toEqual({ kind: "state", seen: 0 });
  });

  test("onLevels pulls levels and says no hello", () => {
    t.onLevels(() => {});
    expect(shell.calls.map((c) => [c.command, c.args])).toEqual([["latest", { kind: "levels", seen: 0 }]]);
  });
});

describe("event subscriptions", () => {
  test("cancelling before the shell confirms the listener removes it once confirmed", async () => {
    shell.autoConfirm = false;
    const cb = vi.fn();
    const cancel = t.onCompactMode(cb);
    cancel();
    const reg = shell.registrations[0];
    expect(reg.removed).toBe(false);
    reg.confirm();
    await flush();
    expect(reg.removed).toBe(true);
    reg.handler(true);
    expect(cb).not.toHaveBeenCalled();
  });

  test("payloads reach the callback; nativeVideo listens to this window only, the rest to any", async () => {
    const notes: unknown[] = [];
    t.onNativeVideo((n) => notes.push(n));
    t.onScreenPopout(() => {});
    t.onChatRestore(() => {});
    await flush();
    shell.emit("nativeVideo", { user: 3, shown: true });
    expect(notes).toEqual([{ user: 3, shown: true }]);
    expect(shell.registrations.map((r) => [r.event, r.target])).toEqual([
      ["nativeVideo", "window"],
      ["screenPopout", "any"],
      ["chatRestore", "any"],
    ]);
  });
});

describe("update status", () => {
  test("the reply of update_status is passed on when no event came first", async () => {
    const got: unknown[] = [];
    t.onUpdate((s) => got.push(s));
    await flush();
    shell.callsOf("update_status")[0].resolve({ kind: "idle" });
    await flush();
    expect(got).toEqual([{ kind: "idle" }]);
  });

  test("an update event before the reply wins; the older reply is dropped", async () => {
    const got: unknown[] = [];
    t.onUpdate((s) => got.push(s));
    await flush();
    shell.emit("update", { kind: "checking" });
    shell.callsOf("update_status")[0].resolve({ kind: "idle" });
    await flush();
    expect(got).toEqual([{ kind: "checking" }]);
  });

  test("update_status is asked only once the listener is in place; its failure is silent", async () => {
    shell.autoConfirm = false;
    t.onUpdate(() => {});
    await flush();
    expect(shell.callsOf("update_status")).toHaveLength(0);
    shell.registrations[0].confirm();
    await flush();
    shell.callsOf("update_status")[0].reject(new Error("x"));
    await flush();
    expect(warn).not.toHaveBeenCalled();
  });
});

describe("uploads", () => {
  test.each([
    ["a named file", new File([new Uint8Array([1, 2, 3])], "photo 1.png", { type: "image/png" }), "photo%201.png", "image%2Fpng"],
    ["non-ASCII letters", new File(["x"], "çiçek €.txt", { type: "text/plain; charset=utf-8" }), "%C3%A7i%C3%A7ek%20%E2%82%AC.txt", "text%2Fplain%3B%20charset%3Dutf-8"],
    ["a pasted picture without a name", new Blob(["x"], { type: "image/png" }), "pasted", "image%2Fpng"],
    ["an unknown type", new File(["x"], "a"), "a", ""],
  ])("attachFile with %s sends the raw bytes and percent-encoded headers", async (_, file, name, type) => {
    t.attachFile(file);
    await flush();
    const call = shell.callsOf("attach_file")[0];
    expect(call.headers).toEqual({ "x-file-name": name, "x-file-type": type });
    expect(call.args).toBeInstanceOf(ArrayBuffer);
    expect(new Uint8Array(call.args as ArrayBuffer)).toEqual(new Uint8Array(await file.arrayBuffer()));
  });

  test("setAvatarPhoto sends the type as it is", async () => {
    t.setAvatarPhoto(new File([new Uint8Array([9])], "me.heic", { type: "image/heic" }));
    await flush();
    expect(shell.callsOf("set_avatar_photo")[0].headers).toEqual({ "x-file-type": "image/heic" });
  });

  test("a failed upload or unreadable file is a warning with the command's label", async () => {
    t.attachFile(new File(["x"], "a"));
    await flush();
    shell.callsOf("attach_file")[0].reject(new Error("the app is busy, try again"));
    const broken = new Blob(["x"]);
    broken.arrayBuffer = () => Promise.reject(new Error("unreadable"));
    t.setAvatarPhoto(broken);
    await flush();
    expect(warn.mock.calls.map((c: unknown[]) => c[0])).toEqual(["attach_file", "set_avatar_photo"]);
    expect(shell.callsOf("set_avatar_photo")).toHaveLength(0);
  });
});

describe("commands", () => {
  test("each command's name, arguments and warning label", async () => {
    const table: [() => void, string, unknown, unknown[]][] = [
      [() => t.dispatch({ type: "join", channelId: 2 }), "dispatch", { action: { type: "join", channelId: 2 } }, ["dispatch", "join"]],
      [() => t.checkForUpdate(), "update_check", undefined, ["update_check"]],
      [() => t.installUpdate(), "update_install", undefined, ["update_install"]],
      [() => t.openFile(12), "open_file", { fileId: 12 }, ["open_file"]],
      [() => t.openLink("https://x.test/"), "open_link", { url: "https://x.test/" }, ["open_link"]],
      [() => t.videoCameras([2, 4]), "video_cameras", { users: [2, 4] }, ["video_cameras"]],
      [() => t.popOutScreen(), "pop_out_screen", undefined, ["pop_out_screen"]],
      [() => t.compactMode(true), "compact_mode", { on: true }, ["compact_mode"]],
    ];
    for (const [run, command, args, label] of table) {
      warn.mockClear();
      run();
      const call = shell.callsOf(command).at(-1)!;
      expect(call.args).toEqual(args);
      call.reject(new Error("busy, try again"));
      await flush();
      expect(warn).toHaveBeenCalledWith(...label, expect.any(Error));
    }
  });

  test("video frames: the channel goes as the onFrame argument and its messages reach the callback", async () => {
    const frames: ArrayBuffer[] = [];
    const pending = t.onVideoFrame((m) => frames.push(m));
    const call = shell.callsOf("video_frames")[0];
    const channel = (call.args as { onFrame: { toJSON(): unknown; send(d: ArrayBuffer): void } }).onFrame;
    expect(JSON.parse(JSON.stringify(call.args))).toEqual({ onFrame: { __channel: 7 } });
    call.resolve(null);
    await expect(pending).resolves.toBe(true);
    channel.send(new ArrayBuffer(12));
    expect(frames).toHaveLength(1);
  });

  test("native video layout failures reach the caller", async () => {
    const p = t.nativeVideoLayout({ remove: [3] });
    shell.callsOf("native_video_layout")[0].reject(new Error("bad layout"));
    await expect(p).rejects.toThrow("bad layout");
  });

  test("closing the screen pop-out closes the window labelled screen when it exists", async () => {
    t.closeScreenPopout();
    await flush();
    expect(shell.closed).toEqual([]);
    shell.windows.add("screen");
    t.closeScreenPopout();
    await flush();
    expect(shell.closed).toEqual(["screen"]);
  });

  test("file and photo URLs on the custom schemes", () => {
    expect(t.fileUrl(4711)).toBe("dovrinfile://localhost/4711");
    expect(t.photoUrl(102, "9f0a")).toBe("dovrinavatar://localhost/102_9f0a");
  });
});
