// The demo's voice: joining and leaving channels, mute and deafen, the few chat-window and
// notification actions the connection needs, the level and speaking simulation every 33 ms, and
// the member who moves between channels every 23 s.
import type { U32, UserView, View } from "../store/view";
import type { DemoHandlers, DemoServer } from "./server";
import { GAMING, HOPPER, withMembers } from "./dataset";
import { between, newSpeaker, nextSpeaking, stepSpeaker } from "./speaking";
import { windowOf } from "./chat";

export const TICK_MS = 33;
export const HOP_MS = 23_000;
export const MIC_TEST_MS = 30_000;

const isVoice = (v: View, id: U32) => v.channels.some((c) => c.id === id && c.kind === "voice");

/** Moves the user into `channel` (or out of every channel with null). */
function moveMe(server: DemoServer, channel: U32 | null): void {
  const leaving = channel === null;
  if (!leaving) server.state.micTestEnds = null;
  server.update((v) => {
    const users = v.users.map((u) => {
      if (u.isMe) return { ...u, channelId: channel, camera: null, speaking: false };
      return u.cameraHidden ? { ...u, cameraHidden: false } : u;
    });
    return {
      channel,
      users,
      channels: withMembers(v.channels, users),
      micTest: leaving ? v.micTest : false,
      openText: null,
      chatReady: true,
      callChatUnseen: 0,
      chatDivider: null,
      ...windowOf(server, channel, v),
      camera: { ...v.camera, state: "off", device: null, quality: null },
    };
  });
}


function withOwnUser(v: View, change: Partial<UserView>): UserView[] {
  return v.users.map((u) => (u.isMe ? { ...u, ...change } : u));
}

function setMute(server: DemoServer, muted: boolean, deafened: boolean): void {
  server.update((v) => ({
    muted,
    deafened,
    users: withOwnUser(v, { muted, deafened, ...(muted ? { speaking: false } : {}) }),
  }));
}

export const voiceHandlers: DemoHandlers = {
  join: (server, a) => {
    const v = server.view;
    if (v.channels.some((c) => c.id === a.channelId && c.kind === "text")) {
      server.dispatch({ type: "openText", channelId: a.channelId });
    } else if (v.conn.kind === "connected" && isVoice(v, a.channelId) && v.channel !== a.channelId) {
      moveMe(server, a.channelId);
    } else {
      server.dispatch({ type: "showVoiceChat" });
    }
  },
  leave: (server) => {
    const v = server.view;
    if (v.stale && v.channel !== null) server.update({ channel: null });
    else if (v.conn.kind === "connected" && v.channel !== null) moveMe(server, null);
  },
  toggleMute: (server) => {
    const v = server.view;
    if (v.muted) setMute(server, false, false);
    else setMute(server, true, v.deafened);
  },
  setMuted: (server, a) => setMute(server, a.muted, a.muted ? server.view.deafened : false),
  toggleDeafen: (server) => {
    const v = server.view;
    if (v.deafened) {
      setMute(server, server.state.mutedBeforeDeafen, false);
    } else {
      server.state.mutedBeforeDeafen = v.muted;
      setMute(server, true, true);
    }
  },
  windowFocus: (server, a) => {
    server.state.focused = a.focused;
    server.update();
  },
  chatAtBottom: (server, a) => {
    server.state.atBottom = a.atBottom;
    server.update();
  },
  setNotify: (server, a) => {
    server.state.notify.set(a.channelId, a.level);
    server.update();
  },
  pauseNotifications: (server, a) => {
    const now = server.clock.wallNow() / 1000;
    const until = a.until ?? null;
    server.update((v) => ({
      notifications:
        until === null || until > now
          ? { ...v.notifications, paused: true, pausedUntil: until }
          : { ...v.notifications, paused: false, pausedUntil: null },
    }));
  },
  resumeNotifications: (server) =>
    server.update((v) => ({ notifications: { ...v.notifications, paused: false, pausedUntil: null } })),
};

/** One pass of the level simulation: speakers, the user's own levels, speaking flags. */
export function tickLevels(server: DemoServer): void {
  const { state, clock } = server;
  const t = server.elapsed();
  const random = clock.random;
  let v = server.view;

  if (v.micTest && (v.conn.kind !== "connected" || v.screen === "voiceTest" || (state.micTestEnds !== null && t >= state.micTestEnds))) {
    state.micTestEnds = null;
    server.update({ micTest: false });
    v = server.view;
  }

  const speakers: [U32, number][] = [];
  let changed = false;
  const users = v.users.map((u) => {
    if (u.isMe || v.conn.kind !== "connected") return u;
    let sim = state.speakers.get(u.id);
    if (!sim) {
      sim = newSpeaker(between(random, 0, 6), between(random, -26, -18));
      state.speakers.set(u.id, sim);
    }
    const here = v.channel !== null && u.channelId === v.channel;
    const db = u.muted ? -100 : stepSpeaker(sim, t, here ? 0.55 : 0.35, random);
    if (here) speakers.push([u.id, db]);
    const speaking = nextSpeaking(u.speaking, sim.talking && !u.muted, db);
    if (speaking === u.speaking) return u;
    changed = true;
    return { ...u, speaking };
  });

  let pre = -100;
  if (!state.scenario.nomic) {
    state.own ??= newSpeaker(between(random, 0, 6), between(random, -26, -18));
    pre = stepSpeaker(state.own, t, v.screen === "voiceTest" ? 0.95 : 0.4, random);
  }
  const inChannel = v.channel !== null;
  let post = -100;
  if (inChannel || v.micTest || v.screen === "voiceTest") {
    post = v.ns === "off" ? pre : Math.max(-100, pre - (state.own?.talking ? 2 : 30));
  }
  const transmitting = v.sending && (v.transmit !== "voiceActivity" || post > v.vadThresholdDb) && inChannel;
  const ownSpeaking = transmitting && post > -45;
  const me = users.find((u) => u.isMe);
  const finalUsers = me && me.speaking !== ownSpeaking ? users.map((u) => (u.isMe ? { ...u, speaking: ownSpeaking } : u)) : users;
  if (changed || finalUsers !== users) server.update({ users: finalUsers });

  server.publishLevels({ preDb: pre, postDb: post, postFrameDb: post, transmitting, speakers });
}

/** Member 5 moves: out of the user's channel to Gaming, or from anywhere else into it. */
export function hop(server: DemoServer): void {
  const v = server.view;
  if (v.conn.kind !== "connected") return;
  const hopper = v.users.find((u) => u.id === HOPPER);
  if (!hopper) return;
  const to = v.channel !== null && hopper.channelId === v.channel ? GAMING : v.channel;
  if (to === hopper.channelId) return;
  const users = v.users.map((u) => (u.id === HOPPER ? { ...u, channelId: to, speaking: false } : u));
  server.update({ users, channels: withMembers(v.channels, users) });
}

/** Starts the level ticks and the hopper's moves for the server's lifetime. */
export function startVoice(server: DemoServer): void {
  server.every(TICK_MS, () => tickLevels(server));
  server.every(HOP_MS, () => hop(server));
}
