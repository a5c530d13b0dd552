// The demo server's made-up people and channels, as the scenario shapes them.
import type { ChannelView, PersonView, U32, UserView, View } from "../store/view";
import type { DemoScenario } from "./state";

export const LOBBY = 1;
export const GAMING = 2;
export const GENEL = 10;
/** The member who moves between channels every 23 s. */
export const HOPPER = 5;
/** The user's own user id and person id. */
export const ME = 1;
export const ME_PERSON = 101;
/** The fixed key of the demo's drawn portrait. */
export const DEMO_PHOTO = "5f0c1e9a7d3b42c68e21a4f09b7d6c3e";

export const personOf = (user: U32): U32 => 100 + user;

interface Member {
  id: U32;
  name: string;
  avatar: number;
  channel: U32;
}

const MEMBERS: Member[] = [
  { id: 2, name: "Quenra", avatar: 2, channel: LOBBY },
  { id: 3, name: "Halvo", avatar: 3, channel: LOBBY },
  { id: 4, name: "Orsvik", avatar: 4, channel: LOBBY },
  { id: 5, name: "Pennu", avatar: 0, channel: GAMING },
  ...["Wevra", "Fenwo", "Ilvra", "Sarvo", "Kovra", "Bexel", "Lumra", "Nuvek", "Yelva"].map((name, i) => ({
    id: 6 + i,
    name,
    avatar: 0,
    channel: LOBBY,
  })),
];

/** The offline person. */
const JESSEK: PersonView = { id: 120, name: "Jessek", avatar: 5, online: false };

const STATUS_LINK = "https://status.example.net/homelab";

export const CHANNELS: ChannelView[] = [
  ...(["Lobby", "Gaming", "Late night", "Echo test"] as const).map(
    (name, i): ChannelView => ({
      id: i + 1,
      name,
      echo: name === "Echo test",
      kind: "voice",
      members: [],
      unread: 0,
      mentions: 0,
      notify: "mentions",
      topic: "",
    }),
  ),
  {
    id: GENEL,
    name: "genel",
    echo: false,
    kind: "text",
    members: [],
    unread: 0,
    mentions: 0,
    notify: "mentions",
    topic: `Everyday chat for the crew: plans, links and screenshots. House rules and the server status page: ${STATUS_LINK} — be nice, no spoilers before Sunday`,
  },
  { id: 11, name: "links", echo: false, kind: "text", members: [], unread: 0, mentions: 0, notify: "mentions", topic: "Good reads" },
];

/** The other members present in the scenario. */
function members(s: DemoScenario): Member[] {
  if (s.people === null) return MEMBERS.filter((m) => m.id <= 5);
  const others = MEMBERS.filter((m) => m.id !== HOPPER).slice(0, Math.min(s.people - 1, 11));
  return s.hopper ? [...others, MEMBERS.find((m) => m.id === HOPPER)!] : others;
}

/** A user of the demo in `channelId`, silent and with nothing on. */
export function blankUser(id: U32, name: string, avatar: number, channelId: U32 | null): UserView {
  return {
    id,
    name,
    avatar,
    channelId,
    speaking: false,
    isMe: false,
    localMuted: false,
    muted: false,
    deafened: false,
    volume: 1,
    sharing: null,
    camera: null,
    cameraPaused: false,
    cameraHidden: false,
    personId: personOf(id),
  };
}

/** The users of the voice session once connected; the user sits in `channel`. */
export function demoUsers(s: DemoScenario, me: Pick<View, "name" | "avatar" | "muted" | "deafened">, channel: U32 | null): UserView[] {
  const own: UserView = { ...blankUser(ME, me.name, me.avatar, channel), isMe: true, muted: me.muted, deafened: me.deafened };
  const camOn = (name: string) => s.cams === "all" || s.cams.includes(name);
  const others = members(s).map((m): UserView => {
    const u = blankUser(m.id, m.name, m.avatar, m.channel);
    if (camOn(m.name)) u.camera = m.name === "Orsvik" ? "hd" : "sd";
    if (m.name === s.sharer) u.sharing = 30;
    if (m.name === "Quenra" && !s.nophotos) u.avatarPhoto = DEMO_PHOTO;
    if (m.name === "Halvo") u.muted = true;
    if (m.name === "Orsvik") {
      u.volume = 1.4;
      u.cameraPaused = s.campaused;
    }
    if (m.id === HOPPER) {
      u.muted = true;
      u.deafened = true;
    }
    return u;
  });
  return [own, ...others];
}

/** The server's people: the persons of all users (online) and the offline one, by id. */
export function demoPeople(users: UserView[]): PersonView[] {
  const online = users.map((u): PersonView => {
    const p: PersonView = { id: personOf(u.id), name: u.name, avatar: u.avatar, online: true };
    if (u.avatarPhoto) p.avatarPhoto = u.avatarPhoto;
    return p;
  });
  return [...online, JESSEK].sort((a, b) => a.id - b.id);
}

/** The channels with each voice channel's members filled in from `users`. */
export function withMembers(channels: ChannelView[], users: UserView[]): ChannelView[] {
  return channels.map((c) => {
    if (c.kind !== "voice") return c;
    const members = users.filter((u) => u.channelId === c.id).map((u) => u.id);
    return c.members.length === members.length && c.members.every((m, i) => m === members[i]) ? c : { ...c, members };
  });
}
