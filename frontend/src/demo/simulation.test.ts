import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { DemoServer } from "./server";
import { fakeClock } from "../test/demo-clock";
import { startDemoServer } from "./start";
import { drop } from "./connection";
import { DemoUpdater, INSTALL_FAILED } from "./updates";
import { nextSpeaking } from "./speaking";
import type { Levels, UpdateStatus, View } from "../store/view";

const demo = (query = "") => startDemoServer(new URLSearchParams(query), fakeClock());
const go = (server: DemoServer, fields: Partial<{ server: string; name: string; token: string }> = {}) =>
  server.dispatch({ type: "connect", server: server.view.server, name: server.view.name, token: "", ...fields });
const conn = (v: View) => [v.conn.kind, v.conn.attempt, v.conn.retryInSecs];

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("demo connection", () => {
  test("connecting takes 1.1 s and lands in the Lobby with three others; five people online, one offline", () => {
    const s = demo();
    go(s, { server: ` ${s.view.server} `, name: " Tavrin " });
    expect(conn(s.view)).toEqual(["connecting", null, null]);
    expect([s.view.server, s.view.name]).toEqual(["100.96.14.2:47000", "Tavrin"]);
    vi.advanceTimersByTime(1099);
    expect(s.view.conn.kind).toBe("connecting");
    vi.advanceTimersByTime(1);
    const v = s.view;
    expect([v.conn.kind, v.screen, v.serverName, v.channel, v.me, v.mePerson, v.mic]).toEqual(["connected", "main", "Homelab", 1, 1, 101, "open"]);
    const lobby = v.channels.find((c) => c.id === 1)!;
    expect(lobby.members).toEqual([1, 2, 3, 4]);
    expect(v.channels.find((c) => c.name === "Gaming")!.members).toEqual([5]);
    expect(v.people.filter((p) => p.online).map((p) => p.name)).toEqual(["Tavrin", "Quenra", "Halvo", "Orsvik", "Pennu"]);
    expect(v.people.filter((p) => !p.online).map((p) => p.name)).toEqual(["Jessek"]);
    expect(v.channels.find((c) => c.name === "genel")).toMatchObject({ unread: 4, mentions: 1, notify: "mentions" });
    expect(v.stats).toMatchObject({ nsMode: "strong:100", aec: "active", inputRate: 48000, outputRate: 48000 });
  });

  test.each([
    ["a blank name fails at once", { name: "  " }, 0, "server and name are required"],
    ["an unreachable server", { server: "down.example:47000" }, 1100, "network i/o: connect to down.example:47000: Connection refused (os error 61)"],
    ["an old server", { server: "old.example:47000" }, 1100, "server is older than this app — ask the owner to update it (protocol version mismatch)"],
    ["the test token in any case", { token: " Wrong-TOKEN " }, 1100, "server rejected the connection: invalid token"],
  ])("%s", (_, fields, wait, error) => {
    const s = demo();
    go(s, fields);
    vi.advanceTimersByTime(wait);
    expect([s.view.conn.kind, s.view.error, s.view.screen]).toEqual(["idle", error, "connect"]);
  });

  test("a connect while connecting or connected does nothing; a disconnect while connecting wins", () => {
    const s = demo();
    go(s);
    go(s, { server: "down.example:1" });
    vi.advanceTimersByTime(1100);
    expect([s.view.conn.kind, s.view.server]).toEqual(["connected", "100.96.14.2:47000"]);
    s.dispatch({ type: "disconnect" });
    go(s);
    s.dispatch({ type: "disconnect" });
    vi.advanceTimersByTime(5000);
    const v = s.view;
    expect([v.conn.kind, v.screen, v.serverName, v.users, v.people, v.channels, v.channel, v.me]).toEqual(["idle", "connect", "", [], [], [], null, null]);
  });

  test("a drop counts down 3, 2, 1, tries again and is back 3.9 s later", () => {
    const s = demo();
    go(s);
    vi.advanceTimersByTime(1100);
    const seen: string[] = [];
    s.onState((v) => seen.push(JSON.stringify(conn(v))));
    drop(s);
    const v = s.view;
    expect([v.stale, v.error, v.stats, v.people.every((p) => !p.online), v.users.every((u) => !u.camera && !u.sharing)]).toEqual([
      true, "control connection closed by the server", null, true, true,
    ]);
    vi.advanceTimersByTime(3899);
    expect(conn(s.view)).toEqual(["connecting", 2, null]);
    vi.advanceTimersByTime(1);
    expect([s.view.conn.kind, s.view.stale, s.view.channel]).toEqual(["connected", false, 1]);
    const distinct = seen.filter((x, i) => x !== seen[i - 1]);
    expect(distinct).toEqual([
      '["connected",null,null]', '["reconnecting",1,3]', '["reconnecting",1,2]', '["reconnecting",1,1]', '["connecting",2,null]', '["connected",null,null]',
    ]);
    drop(s);
    vi.advanceTimersByTime(1500);
    s.dispatch({ type: "disconnect" });
    vi.advanceTimersByTime(5000);
    expect(s.view.conn.kind).toBe("idle");
    drop(s);
    expect(s.view.conn.kind).toBe("idle");
  });

  test("auto connects 50 ms after start; autoconnect=down connects at once as automatic and fails", () => {
    const a = demo("auto");
    vi.advanceTimersByTime(50);
    expect([a.view.conn.kind, a.view.autoConnecting]).toEqual(["connecting", false]);
    const d = demo("autoconnect=down");
    expect([d.view.conn.kind, d.view.autoConnecting, d.view.server]).toEqual(["connecting", true, "down.homelab.test:47000"]);
    vi.advanceTimersByTime(1100);
    expect([d.view.conn.kind, d.view.autoConnecting, d.view.error?.startsWith("network i/o")]).toEqual(["idle", false, true]);
  });

  test("people and hopper shape the Lobby; servername names the server; rename renames it while connected", () => {
    const alone = demo("people=1&servername=Attic");
    go(alone);
    vi.advanceTimersByTime(1100);
    expect(alone.view.users.map((u) => u.name)).toEqual(["Tavrin"]);
    expect(alone.view.serverName).toBe("Attic");
    const many = demo("people=14&hopper&rename");
    go(many);
    vi.advanceTimersByTime(1100);
    expect(many.view.users).toHaveLength(13);
    expect(many.view.users.at(-1)!.name).toBe("Pennu");
    vi.advanceTimersByTime(4000 - 1100);
    expect(many.view.serverName).toBe("Ev sunucusu");
  });
});

describe("demo invites", () => {
  test("the built-in invite fills the connect screen; accepting connects with its values", () => {
    const s = demo("invite");
    vi.advanceTimersByTime(1500);
    expect(s.view.invite).toEqual({
      seq: 1, server: "ev.homelab.test:47000", name: "Drenna", token: "demo-7f3a9c", serverName: "Ev sunucusu", leaves: null,
    });
    s.dispatch({ type: "acceptInvite" });
    expect([s.view.invite, s.view.server, s.view.name, s.view.conn.kind]).toEqual([null, "ev.homelab.test:47000", "Drenna", "connecting"]);
  });

  test("an invite while connected names the server it leaves; a broken link sets the error", () => {
    const s = demo(`invite=${encodeURIComponent("dovrin://join?host=h.example&port=1&token=t")}`);
    go(s);
    vi.advanceTimersByTime(1500);
    expect(s.view.invite).toMatchObject({ server: "h.example:1", leaves: "Homelab", seq: 1 });
    s.dispatch({ type: "acceptInvite" });
    expect([s.view.server, s.view.name, s.view.conn.kind, s.view.users]).toEqual(["h.example:1", "Tavrin", "connecting", []]);
    const bad = demo(`invite=${encodeURIComponent("dovrin://join?host=h&port=0&token=t")}`);
    vi.advanceTimersByTime(1500);
    expect([bad.view.invite, bad.view.error]).toEqual([null, "This invite link doesn't work: its port is not valid."]);
  });
});

describe("demo voice", () => {
  const connected = (query = "") => {
    const s = demo(query);
    go(s);
    vi.advanceTimersByTime(1100);
    return s;
  };

  test.each([
    ["deafen while muted, undeafen: still muted", true, true],
    ["deafen while unmuted, undeafen: unmuted", false, false],
  ])("%s", (_, mutedFirst, mutedAfter) => {
    const s = connected();
    if (mutedFirst) s.dispatch({ type: "toggleMute" });
    s.dispatch({ type: "toggleDeafen" });
    expect([s.view.muted, s.view.deafened, s.view.sending]).toEqual([true, true, false]);
    s.dispatch({ type: "toggleDeafen" });
    expect([s.view.muted, s.view.deafened]).toEqual([mutedAfter, false]);
    expect(s.view.users.find((u) => u.isMe)!.muted).toBe(mutedAfter);
  });

  test("toggleMute while deafened unmutes and undeafens", () => {
    const s = connected();
    s.dispatch({ type: "toggleDeafen" });
    s.dispatch({ type: "toggleMute" });
    expect([s.view.muted, s.view.deafened]).toEqual([false, false]);
  });

  test("joining moves the user, leaving clears the channel; the mic follows", () => {
    const s = connected();
    s.dispatch({ type: "join", channelId: 3 });
    expect([s.view.channel, s.view.channels.find((c) => c.id === 3)!.members, s.view.chatTarget]).toEqual([3, [1], 3]);
    s.dispatch({ type: "leave" });
    expect([s.view.channel, s.view.mic, s.view.stats?.aec ?? null]).toEqual([null, "closed", null]);
  });

  test("levels: only the user's channel is reported, muted members stay silent, speaking follows talking", () => {
    const s = connected();
    const got: Levels[] = [];
    s.onLevels((l) => got.push(l));
    const spoke = new Set<number>();
    s.onState((v) => v.users.filter((u) => u.speaking).forEach((u) => spoke.add(u.id)));
    vi.advanceTimersByTime(20_000);
    expect(got.length).toBeGreaterThan(500);
    expect(new Set(got.flatMap((l) => l.speakers.map(([id]) => id)))).toEqual(new Set([2, 3, 4]));
    expect(got.every((l) => l.speakers.every(([id, db]) => id !== 3 || db === -100))).toBe(true);
    expect(spoke.has(2) || spoke.has(4)).toBe(true);
    expect(spoke.has(3)).toBe(false);
    expect(got.some((l) => l.transmitting)).toBe(true);
  });

  test("speaking starts above -45 dB while talking and stops only below -60 dB", () => {
    expect([nextSpeaking(false, true, -44), nextSpeaking(false, true, -46), nextSpeaking(false, false, -20)]).toEqual([true, false, false]);
    expect([nextSpeaking(true, false, -59), nextSpeaking(true, false, -61)]).toEqual([true, false]);
  });

  test("the member who hops moves every 23 s between the user's channel and Gaming", () => {
    const s = connected();
    const where = () => s.view.users.find((u) => u.id === 5)!.channelId;
    vi.advanceTimersByTime(23_000 - 1100);
    expect(where()).toBe(1);
    vi.advanceTimersByTime(23_000);
    expect(where()).toBe(2);
  });
});

describe("demo updates", () => {
  test("install downloads in 5 % steps every 120 ms, installs, then fails after 1.5 s", () => {
    const u = new DemoUpdater(true, fakeClock());
    const seen: UpdateStatus[] = [];
    u.subscribe((s) => seen.push(s));
    expect(seen[0]).toEqual({ kind: "available", version: "0.5.0", canInstall: true });
    u.install();
    vi.advanceTimersByTime(120 * 19);
    expect(u.status).toEqual({ kind: "downloading", version: "0.5.0", percent: 95 });
    vi.advanceTimersByTime(120);
    expect(u.status.kind).toBe("installing");
    vi.advanceTimersByTime(1500);
    expect(u.status).toEqual({ kind: "failed", message: INSTALL_FAILED, version: "0.5.0" });
    expect(seen.filter((s) => s.kind === "downloading")).toHaveLength(20);
  });

  test("a check shows checking, then 900 ms later up to date", () => {
    const u = new DemoUpdater(false, fakeClock());
    u.check();
    expect(u.status.kind).toBe("checking");
    vi.advanceTimersByTime(900);
    expect(u.status.kind).toBe("upToDate");
  });
});
