// The channel rail: the server header and its menu, the connection pill, the jump button, the text
// and voice channels with their marks and members, the voice bar, the update button and the user
// panel.
import { useEffect, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import { AnimatePresence, m } from "motion/react";
import {
  Bell,
  BellDot,
  BellOff,
  Camera,
  CheckCheck,
  ChevronDown,
  ChevronRight,
  Copy,
  Hash,
  LogOut,
  MessageSquare,
  Mic,
  MicOff,
  Monitor,
  Pencil,
  Plug,
  Radio,
  Repeat,
  Search,
  Settings,
  Volume2,
} from "lucide-react";
import { Badge, ContextMenu, IconButton, LiveDot, MenuHeading, MenuItem, MenuSeparator, Pill, cx, useMenuButton } from "../kit";
import { shareRate, shortcutLabels } from "../keys/shortcuts";
import { Avatar, SpeakingAvatar } from "../people/Avatar";
import { DeafenButton, StateIcons, TileMenu, VolumePanel, anchorOf, type Anchor } from "../people/parts";
import { ownPhoto, peopleCount, shownState, stateWords, userPhoto } from "../people/rules";
import { MicPair } from "../controls/CallControls";
import { draftKey } from "../drafts/drafts";
import { useDrafts } from "../drafts/useDrafts";
import { serverTitle, silenceOf, statsLine } from "../store/display";
import { modKey } from "../store/platform";
import { PREFS, usePrefOf } from "../store/prefs";
import { dispatch, useAnySpeaking, useSpeakingUsers, useUserSpeaking, useView } from "../store/store";
import { useWindowWidth } from "../people/useWindowWidth";
import type { ChannelView, NotifyLevel, UserView, View } from "../store/view";
import { knownLevel, shownCollapsed, speakersLine, textMark, textRowName } from "./marks";
import { SpeakingPulse } from "./SpeakingPulse";
import { useNearView } from "./useNearView";
import { useAfterFirstFrame } from "../kit/afterFirstFrame";

const keys = shortcutLabels(modKey);

export const NOTIFY_LEVELS: { level: NotifyLevel; label: string; description: string; icon: ReactNode }[] = [
  { level: "all", label: "All messages", description: "Every new message", icon: <Bell size={15} /> },
  { level: "mentions", label: "Mentions", description: "Only @you and @everyone", icon: <BellDot size={15} /> },
  { level: "off", label: "Nothing", description: "No notifications, no count", icon: <BellOff size={15} /> },
];

export interface ChannelRailProps {
  onOpenSettings(section?: "audio" | "profile"): void;
  onOpenPalette(): void;
  onOpenCallChat(): void;
  /** The update button, drawn between the voice bar and the user panel. */
  updateButton?: ReactNode;
}


/** A channel row's height with the gap below it (px), as its classes draw them. */
const CHANNEL_ROW_PX = 34;

export function ChannelRail(props: ChannelRailProps) {
  const v = useView();
  const [collapsed, setCollapsed] = usePrefOf(PREFS.railCollapsed);
  const text = v.channels.filter((c) => c.kind === "text");
  const voice = v.channels.filter((c) => c.kind === "voice");
  const textShown = text.filter((c) => !collapsed.text || shownCollapsed(c, v.openText === c.id));
  const voiceShown = voice.filter((c) => !collapsed.voice || v.channel === c.id);
  // The first frame draws the rows a window's height can show; the rows below wait for the frame
  // after it, each held meanwhile by an empty box of its height.
  const whole = useAfterFirstFrame();
  const drawn = whole ? Infinity : Math.ceil(window.innerHeight / CHANNEL_ROW_PX);
  return (
    <nav aria-label="Channels" className="flex h-full w-rail shrink-0 flex-col border-r border-line bg-bg" data-testid="rail">
      <ServerHeader v={v} onOpenSettings={() => props.onOpenSettings()} />
      <ConnPill v={v} />
      <div className="px-3 pt-2">
        <button
          type="button"
          onClick={props.onOpenPalette}
          className="flex h-8 w-full items-center gap-2 rounded-md border border-line px-2 text-sm text-muted hover:bg-hover"
        >
          <Search size={14} aria-hidden />
          <span className="flex-1 text-left">Jump to…</span>
          <kbd className="text-2xs text-faint">{modKey}K</kbd>
        </button>
      </div>
      <div className="scroll-thin flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto p-3">
        {v.channels.length === 0 ? (
          [0, 1, 2].map((i) => <div key={i} className="h-9 animate-pulse rounded-md bg-hover" />)
        ) : (
          <>
            {text.length > 0 && (
              <Section title="Text channels" collapsed={collapsed.text} onToggle={() => setCollapsed({ ...collapsed, text: !collapsed.text })}>
                {textShown.map((c, k) => (k < drawn ? <TextRow key={c.id} c={c} v={v} /> : <div key={c.id} className="h-8" />))}
              </Section>
            )}
            {voice.length > 0 && (
              <Section title="Voice channels" collapsed={collapsed.voice} onToggle={() => setCollapsed({ ...collapsed, voice: !collapsed.voice })}>
                {voiceShown.map((c, k) => (
                  <VoiceRow key={c.id} c={c} v={v} room={textShown.length + k >= drawn} />
                ))}
              </Section>
            )}
          </>
        )}
      </div>
      <AnimatePresence>{v.channel !== null && <VoiceBar key="bar" v={v} onOpenCallChat={props.onOpenCallChat} />}</AnimatePresence>
      {props.updateButton}
      <UserPanel v={v} onOpenSettings={props.onOpenSettings} />
    </nav>
  );
}

function ServerHeader({ v, onOpenSettings }: { v: View; onOpenSettings(): void }) {
  const menu = useMenuButton<{ x: number; y: number }>();
  const name = serverTitle(v.serverName);
  const host = v.server.split(":")[0];
  const unread = v.channels.some((c) => c.kind === "text" && (c.unread > 0 || c.mentions > 0));
  return (
    <div className="shrink-0 border-b border-line p-2" style={{ paddingTop: "calc(var(--titlebar-h) + 8px)" }}>
      <button
        type="button"
        aria-label={`${name}, ${host}. Server menu`}
        aria-expanded={menu.at !== null}
        data-testid="server-header"
        onClick={(e) => {
          const r = e.currentTarget.getBoundingClientRect();
          if (menu.at) menu.close();
          else menu.open({ x: r.left + 8, y: r.bottom + 4 });
        }}
        className="flex w-full items-center gap-2.5 rounded-md p-1.5 text-left hover:bg-hover"
      >
        <span className="flex size-8 items-center justify-center rounded-md bg-accent text-on-accent">
          <Radio size={16} aria-hidden />
        </span>
        <span className="min-w-0 flex-1">
          <span className="block truncate font-semibold" data-testid="server-name">
            {name}
          </span>
          <span className="block truncate text-xs text-muted">{host}</span>
        </span>
        <ChevronDown size={15} aria-hidden className={cx("text-muted transition-transform", menu.at && "rotate-180")} />
      </button>
      <AnimatePresence>
        {menu.at && (
          <ContextMenu x={menu.at.x} y={menu.at.y} label="Server" width={232} onClose={menu.close}>
            {unread && (
              <MenuItem icon={<CheckCheck size={15} />} onSelect={() => dispatch({ type: "markAllRead" })}>
                Mark all as read
              </MenuItem>
            )}
            <MenuItem icon={<Copy size={15} />} onSelect={() => void navigator.clipboard?.writeText(v.server).catch(() => {})}>
              Copy server address
            </MenuItem>
            <MenuItem icon={<Settings size={15} />} hint={`${modKey},`} onSelect={onOpenSettings}>
              Settings
            </MenuItem>
            <MenuSeparator />
            <MenuItem icon={<Plug size={15} />} danger onSelect={() => dispatch({ type: "disconnect" })}>
              Disconnect
            </MenuItem>
          </ContextMenu>
        )}
      </AnimatePresence>
    </div>
  );
}

function ConnPill({ v }: { v: View }) {
  if (v.conn.kind === "connected") return null;
  const text =
    v.conn.kind === "connecting"
      ? v.conn.attempt === null
        ? "Connecting…"
        : `Reconnecting · try ${v.conn.attempt}`
      : v.conn.kind === "reconnecting"
        ? `Reconnecting in ${v.conn.retryInSecs ?? 0}s`
        : "Offline";
  const tone = v.conn.kind === "idle" ? "neutral" : "warn";
  return (
    <div className="px-3 pt-2" aria-live="polite">
      <Pill tone={tone} data-testid="conn-pill">
        <LiveDot tone={tone} /> {text}
      </Pill>
    </div>
  );
}

function Section({ title, collapsed, onToggle, children }: { title: string; collapsed: boolean; onToggle(): void; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-0.5">
      <button type="button" aria-expanded={!collapsed} onClick={onToggle} className="flex items-center gap-1 px-1 pb-1 text-2xs font-semibold tracking-wide text-faint uppercase hover:text-muted">
        {collapsed ? <ChevronRight size={12} aria-hidden /> : <ChevronDown size={12} aria-hidden />}
        {title}
      </button>
      {children}
    </section>
  );
}

function Highlight({ on }: { on: boolean }) {
  if (!on) return null;
  return <m.span layoutId="rail-highlight" className="absolute inset-0 -z-10 rounded-md bg-active" transition={{ type: "spring", stiffness: 500, damping: 36 }} />;
}

function TextRow({ c, v }: { c: ChannelView; v: View }) {
  const open = v.openText === c.id;
  const drafts = useDrafts();
  const draft = !open && drafts.has(draftKey(v.server, c.id));
  const row = useRef<HTMLButtonElement>(null);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const level = knownLevel(c.notify);
  const mark = textMark({ ...c, notify: level }, open);
  const bold = open || (level !== "off" && !open && c.unread > 0);
  const openMenu = (x: number, y: number) => {
    if (v.conn.kind === "connected") setMenu({ x, y });
  };
  const fromRow = () => {
    const r = row.current!.getBoundingClientRect();
    openMenu(r.left + 12, r.bottom + 4);
  };
  return (
    <>
      <button
        ref={row}
        type="button"
        aria-label={textRowName({ ...c, notify: level }, open, draft)}
        aria-current={open ? "page" : undefined}
        data-text-channel={c.name}
        onClick={() => dispatch({ type: "openText", channelId: c.id })}
        onContextMenu={(e: MouseEvent) => {
          e.preventDefault();
          if (e.clientX === 0 && e.clientY === 0) fromRow();
          else openMenu(e.clientX, e.clientY);
        }}
        onKeyDown={(e: KeyboardEvent) => {
          if (e.key === "ContextMenu" || (e.shiftKey && e.key === "F10")) {
            e.preventDefault();
            fromRow();
          }
        }}
        className="relative z-0 flex h-8 w-full items-center gap-2 rounded-md px-2 text-left hover:bg-hover"
      >
        <Highlight on={open} />
        <Hash size={15} aria-hidden className={bold ? "text-fg" : "text-faint"} />
        <span className={cx("flex-1 truncate", bold ? "font-semibold text-fg" : "text-muted")}>{c.name}</span>
        {draft && <Pencil size={13} className="text-faint" aria-hidden data-draft-mark />}
        {mark?.kind === "off" && <BellOff size={13} className="text-faint" aria-hidden />}
        {mark?.kind === "mentions" && <Badge tone="ink">{mark.text}</Badge>}
        {mark?.kind === "count" && <Badge>{mark.text}</Badge>}
        {mark?.kind === "dot" && <span className="size-1.5 rounded-full bg-fg" aria-hidden />}
      </button>
      <AnimatePresence>
        {menu && (
          <ContextMenu x={menu.x} y={menu.y} label={`#${c.name}`} width={220} onClose={() => setMenu(null)} returnFocus={row.current}>
            {v.mePerson !== null && (c.unread > 0 || c.mentions > 0) && (
              <>
                <MenuItem icon={<CheckCheck size={15} />} onSelect={() => dispatch({ type: "markRead", channelId: c.id })}>
                  Mark as read
                </MenuItem>
                <MenuSeparator />
              </>
            )}
            <MenuHeading>Notify me about</MenuHeading>
            {NOTIFY_LEVELS.map((l) => (
              <MenuItem key={l.level} checked={l.level === level} onSelect={() => l.level !== level && dispatch({ type: "setNotify", channelId: c.id, level: l.level })}>
                {l.label}
              </MenuItem>
            ))}
          </ContextMenu>
        )}
      </AnimatePresence>
    </>
  );
}

/** Whether someone speaks in a channel, held 3 s after speaking stops so the pulse carries on. */
function useSpeakingPulse(speaking: boolean): boolean {
  const [held, setHeld] = useState(speaking);
  useEffect(() => {
    if (speaking) {
      setHeld(true);
      return;
    }
    const t = setTimeout(() => setHeld(false), 3000);
    return () => clearTimeout(t);
  }, [speaking]);
  return speaking || held;
}

/** A voice channel's row and its members; with `room`, an empty box in the row's place. */
function VoiceRow({ c, v, room }: { c: ChannelView; v: View; room: boolean }) {
  const mine = v.channel === c.id;
  const members = c.members.map((id) => v.users.find((u) => u.id === id)).filter((u): u is UserView => u !== undefined);
  const speaking = useAnySpeaking(members.filter((u) => !silenceOf(u, v).silenced));
  const pulse = useSpeakingPulse(speaking);
  if (room)
    return (
      <div>
        <div className="h-8" />
        {members.length > 0 && <Members c={c} members={members} v={v} />}
      </div>
    );
  const hint = mine ? (v.openText !== null ? "Show call" : null) : "Join";
  const label = `${c.name}${c.echo ? " (echo test)" : ""}, ${peopleCount(members.length)}${mine ? ", you are here" : ""}`;
  const Icon = c.echo ? Repeat : Volume2;
  return (
    <div>
      <button
        type="button"
        aria-label={label}
        aria-current={mine ? "true" : undefined}
        data-channel={c.name}
        data-speaking={speaking || undefined}
        onClick={() => dispatch({ type: "join", channelId: c.id })}
        className="group relative z-0 flex h-8 w-full items-center gap-2 rounded-md px-2 text-left hover:bg-hover"
      >
        <Highlight on={mine && v.openText === null} />
        <span className="relative inline-flex">
          {pulse && <SpeakingPulse speaking={speaking} />}
          <Icon size={15} aria-hidden className={cx("relative", speaking ? "text-live" : mine ? "text-fg" : "text-faint")} />
        </span>
        <span className={cx("flex-1 truncate", mine ? "font-semibold text-fg" : "text-muted")}>{c.name}</span>
        {c.echo && <Badge>Echo</Badge>}
        {hint && <span className="hidden text-xs text-faint group-hover:inline group-focus-visible:inline">{hint}</span>}
      </button>
      {members.length > 0 && <Members c={c} members={members} v={v} />}
    </div>
  );
}

/** A member row's height and the list's padding (px), as its classes draw them. */
const MEMBER_ROW_PX = 28;
const MEMBERS_PAD_PX = 4;

/** A voice channel's members, drawn once the list comes near the rail's view; until then its room. */
function Members({ c, members, v }: { c: ChannelView; members: UserView[]; v: View }) {
  const list = useRef<HTMLUListElement>(null);
  const drawn = useNearView(list);
  return (
    <ul
      ref={list}
      aria-label={`In ${c.name}`}
      className="ml-5 flex flex-col py-0.5"
      data-members={c.name}
      style={drawn ? undefined : { height: members.length * MEMBER_ROW_PX + MEMBERS_PAD_PX }}
    >
      {drawn && members.map((u) => <MemberRow key={u.id} u={u} v={v} />)}
    </ul>
  );
}

function MemberRow({ u, v }: { u: UserView; v: View }) {
  const shown = shownState(u, v, useUserSpeaking(u));
  const menu = useMenuButton<Anchor>();
  const btn = useRef<HTMLButtonElement>(null);
  const content = (
    <>
      <Avatar name={u.name} avatar={u.avatar} photo={userPhoto(u)} size={20} speaking={shown.speaking} dim={shown.silenced} />
      <span className={cx("min-w-0 flex-1 truncate text-sm", shown.speaking ? "font-medium text-fg" : "text-muted")}>{u.name}</span>
      <StateIcons shown={shown} own={u.isMe} />
      {u.camera !== null && <Camera size={12} role="img" aria-label="Camera on" className="text-muted" />}
      {u.sharing !== null && <Badge tone="danger">LIVE</Badge>}
    </>
  );
  if (u.isMe) {
    return (
      <li className="flex h-7 items-center gap-2 px-1" data-member={u.name} data-speaking={shown.speaking || undefined}>
        {content}
      </li>
    );
  }
  const label = `${u.name}${shown.speaking ? ", speaking" : ""}${stateWords(shown)}${u.sharing !== null ? ", sharing a screen" : ""}${u.camera !== null ? ", camera on" : ""}`;
  const canWatch = u.sharing !== null && u.channelId === v.channel && v.watching !== u.id;
  return (
    <li data-member={u.name} data-speaking={shown.speaking || undefined}>
      <button
        ref={btn}
        type="button"
        aria-label={label}
        className="flex h-7 w-full items-center gap-2 rounded-md px-1 text-left hover:bg-hover"
        onClick={(e) => (menu.at ? menu.close() : menu.open(anchorOf(e.currentTarget)))}
        onContextMenu={(e) => {
          e.preventDefault();
          menu.open(anchorOf({ x: e.clientX, y: e.clientY }));
        }}
      >
        {content}
      </button>
      <AnimatePresence>
        {menu.at && (
          <TileMenu anchor={menu.at} label={u.name} onClose={menu.close} returnFocus={btn.current}>
            {canWatch && (
              <MenuItem icon={<Monitor size={15} />} onSelect={() => dispatch({ type: "watch", userId: u.id })}>
                Watch screen
              </MenuItem>
            )}
            <VolumePanel user={u} maxGain={v.maxGain} />
          </TileMenu>
        )}
      </AnimatePresence>
    </li>
  );
}

function VoiceBar({ v, onOpenCallChat }: { v: View; onOpenCallChat(): void }) {
  const width = useWindowWidth();
  const channel = v.channels.find((c) => c.id === v.channel);
  const members = v.users.filter((u) => u.channelId === v.channel);
  const stale = v.stale;
  const watched = v.watching !== null ? v.users.find((u) => u.id === v.watching) : undefined;
  const textOpen = v.openText !== null;
  const leave = (
    <IconButton label="Leave channel" title={`Leave channel (${keys.leave})`} tone="danger" onClick={() => dispatch({ type: "leave" })}>
      <LogOut size={15} aria-hidden />
    </IconButton>
  );
  return (
    <m.section
      aria-label={stale ? "Voice reconnecting" : "Voice connected"}
      data-testid="voice-bar"
      initial={{ opacity: 0, y: 12 }}
      animate={{ opacity: 1, y: 0 }}
      exit={{ opacity: 0, y: 12 }}
      className="mx-3 mb-2 rounded-lg border border-line bg-raised"
    >
      {width <= 859 ? (
        <div className="flex items-center gap-1 p-1">
          <CallButton v={v} members={members} channel={channel} watched={watched} wide={false} />
          {leave}
        </div>
      ) : (
        <>
          <CallButton v={v} members={members} channel={channel} watched={watched} wide />
          <div className="flex items-center gap-1 border-t border-line p-1.5">
            <IconButton
              label={v.share.state !== "off" ? "Stop sharing your screen" : "Share your screen"}
              title={v.share.state !== "off" ? `Stop sharing (${keys.share})` : `Share your screen (${keys.share})`}
              aria-pressed={v.share.state !== "off"}
              tone={v.share.state !== "off" ? "active" : "plain"}
              onClick={() => dispatch(v.share.state === "off" ? { type: "startShare", fps: shareRate() } : { type: "stopShare" })}
            >
              <Monitor size={15} aria-hidden />
            </IconButton>
            <span className="flex min-w-0 flex-1 items-center justify-center gap-2 text-xs">
              {watched && textOpen ? (
                <button type="button" title={`Watching ${watched.name}'s screen: back to the call`} onClick={() => dispatch({ type: "showVoiceChat" })} className="flex items-center gap-1 truncate rounded-sm px-1 hover:bg-hover">
                  <Monitor size={12} aria-hidden /> Watching {watched.name}
                </button>
              ) : (
                v.share.state === "on" && (
                  <span className="text-live" title="You are sharing your screen">
                    Sharing
                  </span>
                )
              )}
              {v.camera.state === "on" && (
                <span className="flex items-center gap-1 text-live" title="Your camera is on">
                  <Camera size={12} aria-hidden /> Camera
                </span>
              )}
            </span>
            <span className="relative">
              <IconButton
                label={v.callChatUnseen > 0 ? `Call chat, ${v.callChatUnseen} new` : "Call chat"}
                title={v.callChatUnseen > 0 ? `Call chat: ${v.callChatUnseen} new` : "Call chat"}
                onClick={onOpenCallChat}
              >
                <MessageSquare size={15} aria-hidden />
              </IconButton>
              {v.callChatUnseen > 0 && <span aria-hidden className="absolute top-1 right-1 size-1.5 rounded-full bg-accent" />}
            </span>
            {leave}
          </div>
        </>
      )}
    </m.section>
  );
}

/**
 * The voice bar's button back to the call, which says who speaks: its name and line follow the
 * speaking set on their own, so a change of speakers draws this button and nothing else of the bar.
 */
function CallButton({ v, members, channel, watched, wide }: { v: View; members: UserView[]; channel: ChannelView | undefined; watched: UserView | undefined; wide: boolean }) {
  const n = members.length;
  const stale = v.stale;
  const speakers = useSpeakingUsers(members).filter((u) => !silenceOf(u, v).silenced);
  const meSpeaking = speakers.some((u) => u.isMe);
  const others = speakers.filter((u) => !u.isMe).map((u) => u.name);
  const textOpen = v.openText !== null;
  const stateWord = stale ? "Reconnecting" : textOpen ? "Back to the call" : "In the call";
  const speakingNames = [...(meSpeaking ? ["you"] : []), ...others];
  const label =
    `${stateWord} in ${channel?.name ?? ""}, ${peopleCount(n)}` +
    (!stale && speakingNames.length ? `, ${speakingNames.join(", ")} speaking` : "") +
    (watched ? `, watching ${watched.name}` : "");
  if (!wide)
    return (
      <button type="button" aria-label={label} onClick={() => dispatch({ type: "showVoiceChat" })} className="flex min-w-0 flex-1 items-center gap-2 rounded-md px-2 py-1.5 text-left hover:bg-hover">
        <LiveDot tone={stale ? "warn" : "live"} />
        <span className="truncate text-sm font-medium">{channel?.name}</span>
        {watched && textOpen && <Monitor size={13} aria-hidden />}
        <span className={cx("ml-auto text-xs", stale ? "text-warn" : "text-muted")}>{stale ? "Reconnecting…" : n}</span>
      </button>
    );
  return (
    <button
      type="button"
      aria-label={label}
      title={textOpen ? "Back to the call" : undefined}
      onClick={() => dispatch({ type: "showVoiceChat" })}
      className="flex w-full flex-col gap-1 rounded-t-lg p-2.5 text-left hover:bg-hover"
    >
      <span className={cx("flex items-center gap-1.5 text-xs font-semibold", stale ? "text-warn" : "text-live")} title={v.stats && !stale ? statsLine(v.stats) : undefined}>
        <LiveDot tone={stale ? "warn" : "live"} /> {stale ? "Reconnecting…" : "Voice connected"}
      </span>
      <span className="flex items-center gap-2">
        <span className="truncate text-sm font-medium">{channel?.name}</span>
        <span className="flex -space-x-1">
          {members.slice(0, 5).map((u) => (
            <span key={u.id} title={u.name}>
              <Avatar name={u.name} avatar={u.avatar} photo={u.isMe ? ownPhoto(v) : userPhoto(u)} size={20} />
            </span>
          ))}
        </span>
        {n > 5 && <span className="text-xs text-muted">+{n - 5}</span>}
      </span>
      <span className={cx("truncate text-xs", !stale && speakers.length ? "text-live" : "text-muted")} data-testid="voice-bar-line">
        {stale ? "Rejoining when back online" : speakers.length ? speakersLine(others, meSpeaking) : `${n} in the call`}
      </span>
    </button>
  );
}

function UserPanel({ v, onOpenSettings }: { v: View; onOpenSettings(section?: "audio" | "profile"): void }) {
  const own = v.users.find((u) => u.isMe) ?? null;
  const name = own?.name || v.name || "You";
  const connected = v.conn.kind === "connected";
  const status = v.deafened
    ? "Deafened"
    : v.muted
      ? "Muted"
      : connected
        ? "Online"
        : v.conn.kind === "idle"
          ? "Offline"
          : v.conn.kind === "reconnecting"
            ? "Reconnecting…"
            : "Connecting…";
  const connStatus = connected ? "Online" : v.conn.kind === "idle" ? "Offline" : v.conn.kind === "reconnecting" ? "Reconnecting…" : "Connecting…";
  return (
    <div className="flex shrink-0 items-center border-t border-line px-1.5 py-2" data-testid="user-panel">
      <button
        type="button"
        title="Profile"
        aria-label={`${name}, ${connStatus}${v.deafened ? ", deafened" : v.muted ? ", muted" : ""}. Open profile settings`}
        onClick={() => onOpenSettings("profile")}
        className="flex min-w-0 flex-1 items-center gap-2.5 rounded-md p-1 text-left hover:bg-hover"
      >
        {/* 10 px to the text: the level ring reaches 8.4 px past the avatar at its loudest. */}
        <span className="relative">
          <SpeakingAvatar user={own} silenced={own ? silenceOf(own, v).silenced : true} name={name} avatar={own?.avatar ?? v.avatar} photo={ownPhoto(v)} size={32} level={own ? "me" : undefined} levelLane="apart" dim={v.muted} />
          <span className="absolute -right-0.5 -bottom-0.5">
            <LiveDot tone={connected ? "live" : v.conn.kind === "idle" ? "neutral" : "warn"} />
          </span>
        </span>
        <span className="min-w-0">
          <span className="block truncate text-sm font-semibold">{name}</span>
          <span className={cx("block truncate text-xs", !connected && v.conn.kind !== "idle" && !v.muted && !v.deafened ? "text-warn" : "text-muted")} data-testid="user-status">
            {status}
          </span>
        </span>
      </button>
      <MicPair
        v={v}
        slim
        onVoiceSettings={() => onOpenSettings("audio")}
        small={
          <IconButton
            label={v.muted ? "Unmute microphone" : "Mute microphone"}
            title={v.muted ? `Unmute (${keys.mute})` : `Mute (${keys.mute})`}
            aria-pressed={v.muted}
            tone={v.muted ? "danger" : "plain"}
            onClick={() => dispatch({ type: "toggleMute" })}
          >
            {v.muted ? <MicOff size={15} aria-hidden /> : <Mic size={15} aria-hidden />}
          </IconButton>
        }
      />
      <DeafenButton />
      <IconButton label="Settings" title={`Settings (${modKey},)`} onClick={() => onOpenSettings("audio")}>
        <Settings size={15} aria-hidden />
      </IconButton>
    </div>
  );
}

/** The notification level button of a text channel and its menu. */
export function NotifyLevelMenu({ channelId, name, level }: { channelId: number; name: string; level: string }) {
  const known = knownLevel(level);
  const entry = NOTIFY_LEVELS.find((l) => l.level === known)!;
  const menu = useMenuButton<{ x: number; y: number }>();
  const btn = useRef<HTMLButtonElement>(null);
  return (
    <>
      <IconButton
        ref={btn}
        label={`Notifications for #${name}: ${entry.label}`}
        title={`Notifications: ${entry.label}`}
        tone={menu.at ? "active" : "plain"}
        onClick={(e) => {
          const r = e.currentTarget.getBoundingClientRect();
          if (menu.at) menu.close();
          else menu.open({ x: r.right - 230, y: r.bottom + 6 });
        }}
      >
        {entry.icon}
      </IconButton>
      <AnimatePresence>
        {menu.at && (
          <ContextMenu x={menu.at.x} y={menu.at.y} label={`Notifications for #${name}`} width={230} onClose={menu.close} returnFocus={btn.current}>
            <MenuHeading>Notify me about</MenuHeading>
            {NOTIFY_LEVELS.map((l) => (
              <MenuItem key={l.level} checked={l.level === known} title={l.description} onSelect={() => l.level !== known && dispatch({ type: "setNotify", channelId, level: l.level })}>
                {l.label} {l.level === "mentions" && <Badge>Default</Badge>}
              </MenuItem>
            ))}
          </ContextMenu>
        )}
      </AnimatePresence>
    </>
  );
}

