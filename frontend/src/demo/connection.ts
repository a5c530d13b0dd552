// The demo's connection: connecting with its failures, the connected state, disconnecting, the
// simulated drop with its reconnect countdown, and invites.
import type { View } from "../store/view";
import { parseInvite } from "../connect/invite";
import type { DemoHandlers, DemoServer } from "./server";
import { CHANNELS, LOBBY, ME, ME_PERSON, demoPeople, demoUsers, withMembers } from "./dataset";
import { aecState } from "./derive";
import { windowOf } from "./chat";
import { runningNsMode } from "./audio";

/** The token the demo server refuses (compared trimmed and in any letter case). */
export const REJECTED_TOKEN = "wrong-token";
/** The token the demo uses when it connects by itself and in its example invite. */
export const DEMO_TOKEN = "demo-7f3a9c";
/** The address the demo cannot reach (`autoconnect=down`). */
export const UNREACHABLE_SERVER = "down.homelab.test:47000";
/** The example invite used by `invite` without a value. */
export const EXAMPLE_INVITE = `dovrin://join?host=ev.homelab.test&port=47000&name=Drenna&token=${DEMO_TOKEN}&server=Ev%20sunucusu`;

export const CONNECT_DELAY_MS = 1100;
export const RETRY_SECS = 3;
export const RECONNECT_DELAY_MS = 900;

const idleConn: View["conn"] = { kind: "idle", attempt: null, retryInSecs: null };

/** Starts connecting (only while idle); the answer comes 1100 ms later. */
export function connect(server: DemoServer, fields: { server: string; name: string; token: string }, auto = false): void {
  if (server.view.conn.kind !== "idle") return;
  const address = fields.server.trim();
  const name = fields.name.trim();
  if (address === "" || name === "") {
    server.update({ error: "server and name are required" });
    return;
  }
  const generation = ++server.state.generation;
  server.update({
    server: address,
    name,
    token: fields.token,
    error: null,
    invite: null,
    conn: { kind: "connecting", attempt: null, retryInSecs: null },
    autoConnecting: auto,
  });
  server.after(CONNECT_DELAY_MS, () => {
    if (server.state.generation !== generation || server.view.conn.kind !== "connecting") return;
    const refused = (error: string) => server.update({ conn: idleConn, autoConnecting: false, error });
    if (fields.token.trim().toLowerCase() === REJECTED_TOKEN) refused("server rejected the connection: invalid token");
    else if (address.includes("old")) refused("server is older than this app — ask the owner to update it (protocol version mismatch)");
    else if (address.includes("down")) refused(`network i/o: connect to ${address}: Connection refused (os error 61)`);
    else connected(server);
  });
}

/** The connected state: the data set, the user in the channel they were in or else the Lobby. */
export function connected(server: DemoServer): void {
  const v = server.view;
  const channel = v.channel ?? LOBBY;
  const users = demoUsers(server.state.scenario, v, channel);
  server.update({
    screen: v.screen === "voiceTest" ? "voiceTest" : "main",
    conn: { kind: "connected", attempt: null, retryInSecs: null },
    autoConnecting: false,
    stale: false,
    error: null,
    me: ME,
    serverName: server.state.serverName,
    channels: withMembers(CHANNELS, users),
    users,
    people: demoPeople(users),
    photos: true,
    mePerson: ME_PERSON,
    channel,
    chatTarget: channel,
    chatReady: true,
    ...(v.openText === null ? windowOf(server, channel, v) : {}),
    stats: {
      nsMode: runningNsMode(v, v.ns, null),
      aec: aecState(v),
      inputRate: 48000,
      outputRate: 48000,
      rxDropped: 0,
    },
  });
}

/** Disconnects: back to the connect screen with nothing of the server kept. */
export function disconnect(server: DemoServer): void {
  server.state.generation++;
  server.state.speakers.clear();
  server.update((v) => ({
    serverName: "",
    conn: idleConn,
    stale: false,
    autoConnecting: false,
    screen: "connect",
    channels: [],
    users: [],
    people: [],
    channel: null,
    me: null,
    mePerson: null,
    stats: null,
    chat: [],
    openText: null,
    typing: [],
    search: null,
    pins: null,
    watching: null,
    camera: { ...v.camera, state: "off", device: null, quality: null },
  }));
}

/** A lost connection (only while connected): counts down 3, 2, 1, then reconnects 900 ms later. */
export function drop(server: DemoServer): void {
  if (server.view.conn.kind !== "connected") return;
  const generation = ++server.state.generation;
  server.state.speakers.clear();
  server.update((v) => ({
    watching: null,
    conn: { kind: "reconnecting", attempt: 1, retryInSecs: RETRY_SECS },
    stale: true,
    error: "control connection closed by the server",
    users: v.users.map((u) => ({ ...u, speaking: false, sharing: null, camera: null })),
    people: v.people.map((p) => ({ ...p, online: false })),
    stats: null,
    typing: [],
    share: { state: "off", fps: null, error: null },
    camera: { ...v.camera, state: "off", device: null, quality: null },
  }));
  const still = () => server.state.generation === generation;
  for (let left = RETRY_SECS - 1; left >= 1; left--) {
    server.after((RETRY_SECS - left) * 1000, () => {
      if (still()) server.update({ conn: { kind: "reconnecting", attempt: 1, retryInSecs: left } });
    });
  }
  server.after(RETRY_SECS * 1000, () => {
    if (!still()) return;
    server.update({ conn: { kind: "connecting", attempt: 2, retryInSecs: null } });
    server.after(RECONNECT_DELAY_MS, () => {
      if (still() && server.view.conn.kind === "connecting") connected(server);
    });
  });
}

/** Reads an invite link opened from outside (the `invite` parameter) into the View. */
export function openInviteLink(server: DemoServer, link: string): void {
  const parsed = parseInvite(link || EXAMPLE_INVITE);
  if (!parsed.ok) {
    server.update({ error: `This invite link doesn't work: ${parsed.error}.` });
    return;
  }
  const { invite } = parsed;
  const v = server.view;
  const idle = v.conn.kind === "idle";
  if (!idle && v.server === invite.server && v.token === invite.token) return;
  server.update({
    invite: { ...invite, seq: (v.invite?.seq ?? server.state.inviteSeq) + 1, leaves: idle ? null : v.serverName || v.server },
    ...(idle ? { screen: "connect" as const, error: null } : {}),
  });
  server.state.inviteSeq = server.view.invite!.seq;
}

export const connectionHandlers: DemoHandlers = {
  connect: (server, a) => connect(server, a),
  disconnect: (server) => disconnect(server),
  dismissInvite: (server) => server.update({ invite: null }),
  dismissSettingsNotice: (server) => server.update({ settingsKept: null }),
  acceptInvite: (server) => {
    const v = server.view;
    const invite = v.invite;
    if (!invite) return;
    const name = invite.leaves === null ? invite.name || v.name : v.name || invite.name;
    if (v.conn.kind !== "idle") disconnect(server);
    server.update({ invite: null });
    connect(server, { server: invite.server, name, token: invite.token });
  },
};
