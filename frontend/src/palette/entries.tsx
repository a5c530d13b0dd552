// The command palette's entries, built afresh from the newest View: channels, people, messages and
// the commands of the call, noise suppression, theme, notifications and the application.
import { nsUnavailableReason } from "../settings/ns";
import type { ReactNode } from "react";
import {
  ArrowLeft,
  AudioWaveform,
  Bell,
  BellOff,
  FlaskConical,
  Hand,
  Hash,
  HeadphoneOff,
  Headphones,
  Keyboard,
  MessageSquare,
  Mic,
  MicOff,
  Monitor,
  MonitorUp,
  Moon,
  PhoneOff,
  PictureInPicture2,
  Radio,
  RefreshCw,
  Search,
  Settings,
  Sun,
  Unplug,
  Video,
  VideoOff,
  Volume2,
  Waves,
  WifiOff,
} from "lucide-react";
import { Avatar, SpeakingAvatar } from "../people/Avatar";
import { userPhoto } from "../people/rules";
import { compareNames } from "../chatmodel/names";
import { shortcutLabels } from "../keys/shortcuts";
import { PAUSE_CHOICES, pauseUntil } from "../settings/pause";
import type { ThemePref } from "../store/appearance";
import type { Action, ChannelView, NsMode, View } from "../store/view";

/** One row of the palette. */
export interface PaletteEntry {
  id: string;
  group: string;
  label: string;
  detail?: string;
  icon: ReactNode;
  /** A key label shown as a key cap. */
  hint?: string;
  unread?: boolean;
  run(): void;
}

/** What the entries act on. */
export interface PaletteHost {
  view: View;
  /** Whether the server is simulated: the demo adds its own entries. */
  simulated: boolean;
  modKey: string;
  /** Unix milliseconds. */
  now(): number;
  dispatch(action: Action): void;
  openSettings(section: "audio" | "notifications"): void;
  openShortcuts(): void;
  callChatOpen: boolean;
  toggleCallChat(): void;
  setTheme(theme: ThemePref): void;
  cameraToggle(): void;
  shareToggle(): void;
  compactMode(): void;
  /** Focuses the message search box of the open text channel. */
  searchMessages(): void;
  /** The demo server's dropped connection. */
  dropConnection(): void;
}

const ICON = 16;

function channelEntries(v: View, host: PaletteHost): PaletteEntry[] {
  const isUnread = (c: ChannelView) => c.kind === "text" && c.notify !== "off" && c.unread > 0 && c.id !== v.openText;
  const unread = v.channels.filter(isUnread);
  const texts = v.channels.filter((c) => c.kind === "text" && !isUnread(c));
  const voices = v.channels.filter((c) => c.kind === "voice");
  const join = (c: ChannelView) => () => host.dispatch({ type: "join", channelId: c.id });
  return [
    ...[...unread, ...texts].map(
      (c): PaletteEntry => ({
        id: `join-${c.id}`,
        group: "Channels",
        label: `Open #${c.name}`,
        icon: <Hash size={ICON} aria-hidden />,
        unread: isUnread(c),
        run: join(c),
      }),
    ),
    ...voices.map(
      (c): PaletteEntry => ({
        id: `join-${c.id}`,
        group: "Channels",
        label: `${v.channel === c.id ? "You're in " : "Join "}${c.name}${c.echo ? " (echo)" : ""}`,
        icon: <Volume2 size={ICON} aria-hidden />,
        run: join(c),
      }),
    ),
  ];
}

function peopleEntries(v: View, host: PaletteHost): PaletteEntry[] {
  const channelName = (id: number) => v.channels.find((c) => c.id === id)?.name ?? "";
  const others = v.users
    .filter((u) => !u.isMe)
    .sort((a, b) => Number(a.channelId === null) - Number(b.channelId === null) || compareNames(a.name, b.name));
  const online = others.map(
    (u): PaletteEntry => ({
      id: `person-${u.id}`,
      group: "People",
      label: u.name,
      detail: u.channelId === null ? "online" : `${u.channelId === v.channel ? "with you in" : "in"} ${channelName(u.channelId)}`,
      icon: <SpeakingAvatar user={u} silenced={false} name={u.name} avatar={u.avatar} photo={userPhoto(u)} size={18} />,
      run: () => {
        if (u.channelId !== null) host.dispatch({ type: "join", channelId: u.channelId });
      },
    }),
  );
  const onlinePersons = new Set(v.users.map((u) => u.personId).filter((p) => p !== null));
  const offline = v.people
    .filter((p) => !p.online && !onlinePersons.has(p.id) && p.id !== v.mePerson)
    .map(
      (p): PaletteEntry => ({
        id: `offline-${p.id}`,
        group: "People",
        label: p.name,
        detail: "offline",
        icon: <Avatar name={p.name} avatar={p.avatar} photo={null} size={18} dim />,
        run: () => {},
      }),
    );
  return [...online, ...offline];
}

const NS: { ns: NsMode; label: string }[] = [
  { ns: "off", label: "Noise suppression: Off" },
  { ns: "light", label: "Noise suppression: Light (RNNoise)" },
  { ns: "strong", label: "Noise suppression: Strong (DeepFilterNet)" },
];

const THEMES: { theme: ThemePref; label: string; icon: ReactNode }[] = [
  { theme: "system", label: "Theme: System", icon: <Monitor size={ICON} aria-hidden /> },
  { theme: "light", label: "Theme: Light", icon: <Sun size={ICON} aria-hidden /> },
  { theme: "dark", label: "Theme: Dark", icon: <Moon size={ICON} aria-hidden /> },
];

/** Every entry for the View, in the palette's order. */
export function paletteEntries(host: PaletteHost): PaletteEntry[] {
  const v = host.view;
  const send = (action: Action) => () => host.dispatch(action);
  const keys = shortcutLabels(host.modKey);
  const connected = v.conn.kind === "connected";
  const inChannel = v.channel !== null;
  const out: PaletteEntry[] = [];

  if (connected) {
    out.push(...channelEntries(v, host), ...peopleEntries(v, host));
    const firstText = v.channels.find((c) => c.kind === "text");
    if (firstText) {
      out.push({
        id: "search",
        group: "Messages",
        label: "Search messages",
        hint: `${host.modKey}F`,
        icon: <Search size={ICON} aria-hidden />,
        run: () => {
          if (v.openText === null) host.dispatch({ type: "openText", channelId: firstText.id });
          host.searchMessages();
        },
      });
    }
  }

  out.push(
    {
      id: "mute",
      group: "Voice",
      label: v.muted ? "Unmute microphone" : "Mute microphone",
      hint: keys.mute,
      icon: v.muted ? <Mic size={ICON} aria-hidden /> : <MicOff size={ICON} aria-hidden />,
      run: send({ type: "toggleMute" }),
    },
    {
      id: "deafen",
      group: "Voice",
      label: v.deafened ? "Undeafen" : "Deafen (hear nothing)",
      hint: keys.deafen,
      icon: v.deafened ? <Headphones size={ICON} aria-hidden /> : <HeadphoneOff size={ICON} aria-hidden />,
      run: send({ type: "toggleDeafen" }),
    },
    { id: "tx-open", group: "Voice", label: "Transmit: Open mic", icon: <Radio size={ICON} aria-hidden />, run: send({ type: "setTransmit", mode: "open" }) },
    {
      id: "tx-vad",
      group: "Voice",
      label: "Transmit: Voice activity",
      icon: <AudioWaveform size={ICON} aria-hidden />,
      run: send({ type: "setTransmit", mode: "voiceActivity" }),
    },
    {
      id: "tx-ptt",
      group: "Voice",
      label: "Transmit: Push-to-talk (Space)",
      icon: <Hand size={ICON} aria-hidden />,
      run: send({ type: "setTransmit", mode: "pushToTalk" }),
    },
    // A suppressor this build lacks is not offered.
    ...NS.filter((n) => nsUnavailableReason(v, n.ns) === null).map((n): PaletteEntry => ({ id: `ns-${n.ns}`, group: "Noise suppression", label: n.label, icon: <Waves size={ICON} aria-hidden />, run: send({ type: "setNs", ns: n.ns }) })),
    { id: "test", group: "App", label: "Open voice test", icon: <FlaskConical size={ICON} aria-hidden />, run: send({ type: "openVoiceTest" }) },
    { id: "settings", group: "App", label: "Open settings", hint: `${host.modKey},`, icon: <Settings size={ICON} aria-hidden />, run: () => host.openSettings("audio") },
    { id: "shortcuts", group: "App", label: "Keyboard shortcuts", hint: "?", icon: <Keyboard size={ICON} aria-hidden />, run: host.openShortcuts },
    { id: "devices", group: "App", label: "Refresh audio devices", icon: <RefreshCw size={ICON} aria-hidden />, run: send({ type: "refreshDevices" }) },
    ...THEMES.map((t): PaletteEntry => ({ id: `theme-${t.theme}`, group: "Theme", label: t.label, icon: t.icon, run: () => host.setTheme(t.theme) })),
  );

  if (v.notifications.paused) {
    out.push({ id: "notif-resume", group: "Notifications", label: "Resume notifications", icon: <Bell size={ICON} aria-hidden />, run: send({ type: "resumeNotifications" }) });
  } else {
    for (const c of PAUSE_CHOICES) {
      out.push({
        id: `notif-${c.id}`,
        group: "Notifications",
        label: `Pause notifications ${c.label.charAt(0).toLowerCase()}${c.label.slice(1)}`,
        icon: <BellOff size={ICON} aria-hidden />,
        run: () => host.dispatch({ type: "pauseNotifications", until: pauseUntil(c.id, host.now()) }),
      });
    }
  }
  out.push({ id: "notif-settings", group: "Notifications", label: "Notification settings", icon: <Settings size={ICON} aria-hidden />, run: () => host.openSettings("notifications") });

  if (inChannel && v.openText !== null) {
    out.push({ id: "back", group: "Voice", label: "Back to the call", icon: <ArrowLeft size={ICON} aria-hidden />, run: send({ type: "showVoiceChat" }) });
  } else if (inChannel) {
    out.push({ id: "chat", group: "App", label: host.callChatOpen ? "Hide call chat" : "Show call chat", icon: <MessageSquare size={ICON} aria-hidden />, run: host.toggleCallChat });
  }
  if (inChannel) {
    out.push(
      { id: "compact", group: "App", label: "Compact window", hint: keys.compact, icon: <PictureInPicture2 size={ICON} aria-hidden />, run: host.compactMode },
      {
        id: "camera",
        group: "Voice",
        label: v.camera.state === "off" ? "Turn camera on" : "Turn camera off",
        hint: keys.camera,
        icon: v.camera.state === "off" ? <Video size={ICON} aria-hidden /> : <VideoOff size={ICON} aria-hidden />,
        run: host.cameraToggle,
      },
      { id: "share", group: "Voice", label: v.share.state === "off" ? "Share your screen" : "Stop sharing", hint: keys.share, icon: <MonitorUp size={ICON} aria-hidden />, run: host.shareToggle },
      { id: "leave", group: "Voice", label: "Leave channel", hint: keys.leave, icon: <PhoneOff size={ICON} aria-hidden />, run: send({ type: "leave" }) },
    );
  }
  if (v.conn.kind !== "idle") out.push({ id: "disc", group: "App", label: "Disconnect", icon: <Unplug size={ICON} aria-hidden />, run: send({ type: "disconnect" }) });
  if (host.simulated && connected) out.push({ id: "drop", group: "Demo", label: "Simulate a dropped connection", icon: <WifiOff size={ICON} aria-hidden />, run: host.dropConnection });
  return out;
}
