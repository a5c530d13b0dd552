// The call stage: the header with the channel's name, the layout choice and the chat toggle, and the
// tiles of everyone in the user's voice channel laid out by the stage layout; or the way into a call.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { AnimatePresence } from "motion/react";
import {
  Check,
  Copy,
  Eye,
  Grid2x2,
  Headphones,
  Maximize2,
  MessageSquare,
  Monitor,
  PanelLeft,
  Presentation,
  Radio,
  Repeat,
  Sparkles,
  UserPlus,
  AudioLines,
  Video,
  VideoOff,
} from "lucide-react";
import { Alert, Button, IconButton, MenuItem, Segmented, cx, useElementSize, useMenuButton } from "../kit";
import { usePrefOf, PREFS } from "../store/prefs";
import { dispatch, useSpeakingUsers, useView } from "../store/store";
import { silenceOf } from "../store/display";
import { useWindowWidth } from "../people/useWindowWidth";
import type { UserView, View } from "../store/view";
import { Avatar } from "../people/Avatar";
import { ParticipantTile, type TileRect } from "../people/ParticipantTile";
import { TileMenu, anchorOf, type Anchor } from "../people/parts";
import { bestVoiceChannel, micDisplayState, ownPhoto, peopleCount, userPhoto, whoIsThere } from "../people/rules";
import {
  SELF_MARGIN,
  focusKey,
  layoutStage,
  nextCallOrder,
  stageMode,
  type LayoutPref,
  type Rect,
  type StageItem,
} from "./layout";
import { useCalm } from "./useCalm";
import { transport } from "../bridge";
import { ROLE } from "../app/role";
import { nativeVideoInUse } from "../video/rules";
import { usePopoutOpen } from "../video/usePopoutOpen";
import { ScreenView } from "../video/ScreenView";
import { PopoutPlaceholder } from "../video/PopoutPlaceholder";
import { useSelfViewDrag } from "./useSelfViewDrag";
import { useSpeakerHold } from "./useSpeakerHold";
import { stripOrder, stripStep } from "./stripKeys";

export interface CallStageProps {
  chatOpen: boolean;
  chatUnread: number;
  onToggleChat(): void;
  /** Shows the channel rail (narrow windows). */
  onShowRail?: () => void;
  /** Told whether the stage is calm. */
  onCalm?: (calm: boolean) => void;
  /** Opens the settings dialog at Audio. */
  onOpenSettings?: () => void;
}

export function CallStage(props: CallStageProps) {
  const v = useView();
  const channel = v.channels.find((c) => c.id === v.channel) ?? null;
  const width = useWindowWidth();
  const people = v.channel === null ? [] : v.users.filter((u) => u.channelId === v.channel);
  const [selfHidden, setSelfHidden] = useState(false);
  const [layout, setLayout] = usePrefOf(PREFS.stageLayout);

  return (
    <section aria-label="Channel" className="relative flex min-h-0 min-w-0 flex-1 flex-col" data-testid="stage">
      <header className="flex h-header shrink-0 items-center gap-3 px-4" data-drag-region style={{ paddingTop: "var(--titlebar-h)" }}>
        {width < 768 && props.onShowRail && (
          <IconButton label="Channels" onClick={props.onShowRail}>
            <PanelLeft size={16} aria-hidden />
          </IconButton>
        )}
        {channel ? (
          <>
            <h1 className="truncate text-lg font-bold" data-testid="stage-channel">
              {channel.name}
            </h1>
            {width >= 640 && (
              <span className="shrink-0 text-sm text-muted" data-testid="stage-count">
                {peopleCount(people.length)}
                <SpeakingCount people={people} view={v} />
              </span>
            )}
            <span className="flex-1" />
            <StageHeaderTools layout={layout} setLayout={setLayout} selfHidden={selfHidden} onShowSelf={() => setSelfHidden(false)} width={width} {...props} />
          </>
        ) : (
          <span className="text-faint">No channel</span>
        )}
      </header>
      {v.channel === null || !channel ? (
        <NoChannel view={v} />
      ) : (
        <StageBody key={v.channel} layoutPref={layout} setLayoutPref={setLayout} view={v} people={people} selfHidden={selfHidden} setSelfHidden={setSelfHidden} {...props} />
      )}
    </section>
  );
}

/**
 * The header's " · N speaking": follows the speaking set on its own, so the stage is not drawn again. Its
 * words lie over the room of the widest count the call can show (an unseen copy holds it), placed apart
 * from the header's flow, so that a new count lays out and repaints those words alone.
 */
function SpeakingCount({ people, view }: { people: UserView[]; view: View }) {
  const count = useSpeakingUsers(people).filter((u) => !silenceOf(u, view).silenced).length;
  const widest = "8".repeat(String(people.length).length);
  return (
    <span
      className="relative inline-block whitespace-pre text-live before:invisible before:content-[attr(data-room)]"
      data-room={` · ${widest} speaking`}
    >
      <span className="absolute top-0 left-0">{count > 0 ? ` · ${count} speaking` : ""}</span>
    </span>
  );
}

/**
 * Follows who of `others` (the other people, in call order) speaks and tells `onActive` the active
 * speaker whenever it changes; draws nothing. Kept apart from the stage so that a change of speakers
 * draws only this until the active speaker changes.
 */
function ActiveSpeaker({ others, view, onActive }: { others: UserView[]; view: View; onActive(id: number | null): void }) {
  const speaking = useSpeakingUsers(others)
    .filter((u) => !silenceOf(u, view).silenced)
    .map((u) => u.id);
  const active = useSpeakerHold(speaking, view.channel);
  useLayoutEffect(() => onActive(active), [active, onActive]);
  return null;
}

function StageHeaderTools({
  layout,
  setLayout,
  selfHidden,
  onShowSelf,
  width,
  chatOpen,
  chatUnread,
  onToggleChat,
}: CallStageProps & LayoutChoice & { selfHidden: boolean; onShowSelf(): void; width: number }) {
  const wide = width >= 1280;
  return (
    <div className="flex items-center gap-2">
      {selfHidden && (
        <Button size="sm" variant="ghost" icon={<Eye size={14} aria-hidden />} onClick={onShowSelf} title="Your tile is hidden; show it again">
          {width >= 1024 && "Show self view"}
        </Button>
      )}
      <Segmented
        label="Layout"
        markerId="stage-layout"
        value={layout}
        onChange={setLayout}
        options={[
          { id: "auto", label: wide ? "Auto" : "", icon: <Sparkles size={14} aria-label={wide ? undefined : "Auto"} />, hint: "Everyone in a grid; one big tile while something is pinned or shared" },
          { id: "grid", label: wide ? "Grid" : "", icon: <Grid2x2 size={14} aria-label={wide ? undefined : "Grid"} />, hint: "Everyone the same size, a watched screen too" },
          { id: "speaker", label: wide ? "Speaker" : "", icon: <Presentation size={14} aria-label={wide ? undefined : "Speaker"} />, hint: "Whoever talks large, everyone else in a strip" },
        ]}
      />
      <span className="relative">
        <Button
          size="sm"
          variant={chatOpen ? "outline" : "ghost"}
          aria-pressed={chatOpen}
          aria-label={chatUnread > 0 ? `Chat, ${chatUnread} unread` : "Chat"}
          icon={<MessageSquare size={14} aria-hidden />}
          onClick={onToggleChat}
        >
          Chat
        </Button>
        {!chatOpen && chatUnread > 0 && (
          <span className="absolute -top-1 -right-1 rounded-full bg-accent px-1 text-2xs font-semibold text-on-accent">{chatUnread > 9 ? "9+" : chatUnread}</span>
        )}
      </span>
    </div>
  );
}

function NoChannel({ view }: { view: View }) {
  const best = bestVoiceChannel(view.channels);
  const there = best ? view.users.filter((u) => best.members.includes(u.id)) : [];
  return (
    <div className="flex flex-1 flex-col items-center justify-center gap-3 p-6 text-center" data-testid="no-channel">
      <Headphones size={32} className="text-faint" aria-hidden />
      <h2 className="text-md font-semibold">You're not in a channel</h2>
      <p className="text-sm text-muted">Pick one on the left to start talking.</p>
      {best && (
        <Button variant="primary" icon={<Radio size={15} aria-hidden />} onClick={() => dispatch({ type: "join", channelId: best.id })}>
          Join {best.name}
        </Button>
      )}
      {there.length > 0 && (
        <div className="flex items-center gap-2 text-xs text-muted">
          <span className="flex -space-x-1.5">
            {there.slice(0, 4).map((u) => (
              <Avatar key={u.id} name={u.name} avatar={u.avatar} photo={userPhoto(u)} size={20} />
            ))}
          </span>
          {whoIsThere(there.map((u) => u.name))}
        </div>
      )}
    </div>
  );
}

interface LayoutChoice {
  layout: LayoutPref;
  setLayout(l: LayoutPref): void;
}

function StageBody({
  layoutPref,
  setLayoutPref,
  view: v,
  people,
  selfHidden,
  setSelfHidden,
  onCalm,
  onOpenSettings,
}: CallStageProps & {
  layoutPref: LayoutPref;
  setLayoutPref(l: LayoutPref): void;
  view: View;
  people: UserView[];
  selfHidden: boolean;
  setSelfHidden(h: boolean): void;
}) {
  const [onlyVideo, setOnlyVideo] = usePrefOf(PREFS.stageOnlyVideo);
  const [corner, setCorner] = usePrefOf(PREFS.stageSelfCorner);
  const [pin, setPin] = useState<string | null>(null);
  const [minimized, setMinimized] = useState(false);
  const [area, size] = useElementSize<HTMLDivElement>();
  const order = useRef<number[]>([]);

  // Self view hidden is per channel.
  useEffect(() => () => setSelfHidden(false), [setSelfHidden]);

  const callOrder = useMemo(() => {
    order.current = nextCallOrder(order.current, people.map((u) => u.id), v.me);
    return order.current;
  }, [people, v.me]);
  const byId = new Map(people.map((u) => [u.id, u]));
  const ordered = callOrder.map((id) => byId.get(id)!).filter(Boolean);
  const watched = v.watching !== null ? (v.users.find((u) => u.id === v.watching) ?? null) : null;
  const screen = watched !== null;
  const effectivePin = pin === "screen" ? (screen ? "screen" : null) : pin !== null && byId.has(Number(pin)) ? pin : null;
  const mode = stageMode(layoutPref, effectivePin !== null, screen);
  // The active speaker matters only to the focus layout: outside it a new one is noted, not drawn.
  const activeNow = useRef<number | null>(null);
  const focusing = useRef(false);
  focusing.current = mode === "focus";
  const [, showActive] = useState<number | null>(null);
  const onActive = useCallback((id: number | null) => {
    activeNow.current = id;
    if (focusing.current) showActive(id);
  }, []);
  const active = activeNow.current;

  const items: StageItem[] = [
    ...(screen ? [{ key: "screen", user: null, isMe: false, video: true }] : []),
    ...ordered
      .filter((u) => !(u.isMe && selfHidden))
      .map((u) => ({ key: String(u.id), user: u.id, isMe: u.isMe, video: u.camera !== null && !u.cameraHidden && !u.cameraPaused })),
  ];
  const focus = mode === "focus" ? focusKey(items, effectivePin, active) : null;
  const layout = layoutStage({
    W: size.w,
    H: size.h,
    items,
    mode,
    focus,
    screen,
    people: people.length,
    selfHidden,
    selfMinimized: minimized,
    corner,
    onlyVideo,
  });
  const calm = useCalm(screen || items.some((i) => i.video));
  useEffect(() => onCalm?.(calm), [calm, onCalm]);
  useEffect(() => () => onCalm?.(false), [onCalm]);

  const togglePin = useCallback((id: number | "screen") => setPin((p) => (p === String(id) ? null : String(id))), []);
  const hideSelf = useCallback(() => setSelfHidden(true), [setSelfHidden]);
  const minimize = useCallback(() => setMinimized(true), []);

  // Dragging the floating self view to another corner.
  const floating = layout.tiles.find((t) => t.floating) ?? null;
  const { drag, settle, start: dragStart } = useSelfViewDrag(size.w, size.h, corner, setCorner);

  const strip = stripOrder(layout, focus);
  const onStripKey = (e: KeyboardEvent) => {
    const from = (document.activeElement as HTMLElement | null)?.closest<HTMLElement>("[data-tile]");
    if (!from || !layout.strip || from !== document.activeElement) return;
    const to = stripStep(strip, layout.strip.side, from.dataset.tile ?? "", e.key);
    if (to === null) return;
    e.preventDefault();
    area.current?.querySelector<HTMLElement>(`[data-tile="${to}"]`)?.focus();
  };

  const mic = micDisplayState(v);
  const nativeVideo = nativeVideoInUse(v, transport.can.nativeVideo, ROLE, transport.can.softwareDrawing);
  const popoutOpen = usePopoutOpen();
  const channel = v.channels.find((c) => c.id === v.channel);
  const me = ordered.find((u) => u.isMe);
  const others = ordered.filter((u) => !u.isMe);

  return (
    <div className={cx("rise relative flex min-h-0 flex-1 flex-col px-4 pb-[104px]", calm && "cursor-none")} data-calm={calm || undefined}>
      <ActiveSpeaker others={others} view={v} onActive={onActive} />
      <div className="mx-auto flex w-full max-w-[460px] flex-col gap-2 empty:hidden">
        {mic === "failed" && (
          <Alert title="No microphone: the others can't hear you">
            You still hear them. Check that one is plugged in and that Dovrin may use it
            {onOpenSettings && (
              <>
                , or pick another in{" "}
                <button type="button" className="underline" onClick={onOpenSettings}>
                  Settings › Audio
                </button>
              </>
            )}
            .
          </Alert>
        )}
        {v.watchError !== null && v.watching === null && <Alert title="Can't show that screen">{v.watchError}</Alert>}
      </div>
      <div
        ref={area}
        className="relative min-h-0 flex-1"
        data-testid="tile-area"
        data-mode={layout.mode}
        data-active={active ?? undefined}
        data-focus={focus ?? undefined}
        onKeyDown={onStripKey}
      >
        {layout.tiles.map((t) => {
          if (t.key === "screen") {
            return (
              <ScreenTile
                key="screen"
                rect={t.rect}
                big={t.big}
                hidden={t.hidden}
                userId={v.watching!}
                tabIndex={strip.includes("screen") ? 0 : undefined}
                name={watched?.name ?? ""}
                popoutOpen={popoutOpen}
                pinned={effectivePin === "screen"}
                onPin={() => togglePin("screen")}
              />
            );
          }
          const user = byId.get(Number(t.key))!;
          const moving = t.floating && drag?.moving;
          const offset = t.floating ? (moving ? { dx: drag!.dx, dy: drag!.dy } : (settle ?? { dx: 0, dy: 0 })) : { dx: 0, dy: 0 };
          const rect: TileRect = {
            x: t.rect.x,
            y: t.rect.y,
            w: t.rect.w,
            h: t.rect.h,
            hidden: t.hidden,
            glide: t.glide && !moving && !(t.floating && settle),
            raised: t.raised,
            dx: offset.dx,
            dy: offset.dy,
          };
          return (
            <ParticipantTile
              key={t.key}
              user={user}
              muted={v.muted}
              deafened={v.deafened}
              transmit={v.transmit}
              maxGain={v.maxGain}
              watching={v.watching}
              mic={mic}
              rect={rect}
              fit={t.fit}
              nativeVideo={nativeVideo}
              tabIndex={strip.includes(t.key) ? 0 : undefined}
              pinned={effectivePin === t.key}
              floating={t.floating}
              onPin={togglePin}
              onHideSelf={user.isMe ? hideSelf : undefined}
              onMinimize={t.floating ? minimize : undefined}
              onDragStart={t.floating ? dragStart : undefined}
            />
          );
        })}
        {floating?.hidden && me && <SelfPill corner={corner} view={v} user={me} onRestore={() => setMinimized(false)} />}
        {layout.strip && (
          <IconButton
            label={onlyVideo ? "Show tiles without video" : "Hide tiles without video"}
            tone={onlyVideo ? "active" : "plain"}
            className="absolute z-20"
            onClick={() => setOnlyVideo(!onlyVideo)}
            style={
              layout.strip.side === "right"
                ? { left: layout.strip.area.x + layout.strip.area.w - 32, top: 2 }
                : { left: 4, top: layout.strip.area.y + layout.strip.area.h / 2 - 16 }
            }
          >
            {onlyVideo ? <VideoOff size={15} aria-hidden /> : <Video size={15} aria-hidden />}
          </IconButton>
        )}
        {layout.noVideoInStrip && layout.strip && (
          <div className="absolute flex items-center justify-center text-center text-xs text-faint" style={rectStyle(layout.strip.area)}>
            No one else has video. Their tiles are hidden.
          </div>
        )}
        {layout.overflow && (
          <OverflowTile
            rect={layout.overflow.rect}
            keys={layout.overflow.keys}
            byId={byId}
            onPin={(key) => setPin(key)}
            onGrid={() => setLayoutPref("grid")}
          />
        )}
      </div>
      {people.length <= 1 && channel && <EmptyRoom echo={channel.echo} name={channel.name} server={v.server} />}
    </div>
  );
}

const rectStyle = (r: Rect) => ({ left: r.x, top: r.y, width: r.w, height: r.h });

function SelfPill({ corner, view, user, onRestore }: { corner: string; view: View; user: UserView; onRestore(): void }) {
  const pos = { [corner[0] === "t" ? "top" : "bottom"]: SELF_MARGIN, [corner[1] === "l" ? "left" : "right"]: SELF_MARGIN };
  return (
    <button
      type="button"
      aria-label="Show your self view"
      title="Show your self view"
      onClick={onRestore}
      className="absolute z-10 flex items-center gap-2 rounded-full border border-line bg-raised py-1 pr-3 pl-1 text-sm shadow-float"
      style={pos}
    >
      <Avatar name={user.name} avatar={user.avatar} photo={ownPhoto(view)} size={28} level="me" dim={view.muted} />
      You
      <Maximize2 size={13} aria-hidden />
    </button>
  );
}

function OverflowTile({ rect, keys, byId, onPin, onGrid }: { rect: Rect; keys: string[]; byId: Map<number, UserView>; onPin(key: string): void; onGrid(): void }) {
  const menu = useMenuButton<Anchor>();
  const names = keys.map((k) => (k === "screen" ? "the shared screen" : (byId.get(Number(k))?.name ?? "")));
  const size = Math.round(Math.min(36, Math.max(20, 0.26 * rect.h)));
  const users = keys.filter((k) => k !== "screen").map((k) => byId.get(Number(k))!).filter(Boolean);
  return (
    <>
      <button
        type="button"
        data-testid="overflow-tile"
        aria-label={`${keys.length} more: ${names.join(", ")}`}
        title={names.join(", ")}
        className="absolute flex flex-col items-center justify-center gap-1 rounded-lg border border-line bg-raised hover:border-line-strong"
        style={rectStyle(rect)}
        onClick={(e) => (menu.at ? menu.close() : menu.open(anchorOf(e.currentTarget)))}
      >
        <span className="flex -space-x-2">
          {users.slice(0, 3).map((u) => (
            <Avatar key={u.id} name={u.name} avatar={u.avatar} photo={userPhoto(u)} size={size} />
          ))}
        </span>
        <span className="text-sm font-semibold tnum">+{keys.length}</span>
      </button>
      <AnimatePresence>
        {menu.at && (
          <TileMenu anchor={menu.at} label="More people" onClose={menu.close}>
            {keys.map((k) => {
              if (k === "screen")
                return (
                  <MenuItem key={k} icon={<Monitor size={15} />} onSelect={() => onPin(k)}>
                    Pin the shared screen
                  </MenuItem>
                );
              const u = byId.get(Number(k));
              if (!u) return null;
              return (
                <MenuItem key={k} icon={<Avatar name={u.name} avatar={u.avatar} photo={userPhoto(u)} size={18} />} onSelect={() => onPin(k)}>
                  Pin {u.name}
                </MenuItem>
              );
            })}
            <MenuItem icon={<Grid2x2 size={15} />} onSelect={onGrid}>
              Show everyone in a grid
            </MenuItem>
          </TileMenu>
        )}
      </AnimatePresence>
    </>
  );
}

/** The watched screen as a tile: the screen view, or a placeholder while the pop-out window shows it. */
function ScreenTile({
  rect,
  big,
  hidden,
  userId,
  name,
  popoutOpen,
  tabIndex,
  pinned,
  onPin,
}: {
  rect: Rect;
  big: boolean;
  hidden: boolean;
  userId: number;
  name: string;
  popoutOpen: boolean;
  tabIndex?: number;
  pinned: boolean;
  onPin(): void;
}) {
  const menu = useMenuButton<Anchor>();
  return (
    <div
      data-tile="screen"
      tabIndex={tabIndex}
      role="group"
      aria-label={`${name}'s screen`}
      className={cx("group absolute flex items-center justify-center overflow-hidden rounded-lg", !big && "border border-line bg-raised")}
      style={{ ...rectStyle(rect), visibility: hidden ? "hidden" : undefined }}
      onDoubleClick={() => !big && onPin()}
      onContextMenu={(e) => {
        e.preventDefault();
        menu.open(anchorOf({ x: e.clientX, y: e.clientY }));
      }}
    >
      {popoutOpen ? <PopoutPlaceholder compact={!big} /> : <ScreenView userId={userId} compact={!big} offscreen={hidden} />}
      {!big && (
        <IconButton
          label="Options for the shared screen"
          className={cx("absolute top-1.5 right-1.5 group-hover:opacity-100 focus-visible:opacity-100", menu.at ? "opacity-100" : "opacity-0")}
          onClick={(e) => (menu.at ? menu.close() : menu.open(anchorOf(e.currentTarget)))}
        >
          <span aria-hidden>⋯</span>
        </IconButton>
      )}
      <AnimatePresence>
        {menu.at && (
          <TileMenu anchor={menu.at} label="Shared screen" onClose={menu.close}>
            <MenuItem onSelect={onPin}>{pinned ? "Unpin" : "Pin for me"}</MenuItem>
            <MenuItem onSelect={() => document.querySelector('[data-tile="screen"]')?.requestFullscreen?.().catch(() => {})}>Full screen</MenuItem>
            {transport.can.popOut && <MenuItem onSelect={() => transport.popOutScreen()}>Pop out</MenuItem>}
            <MenuItem onSelect={() => dispatch({ type: "unwatch" })}>Stop watching</MenuItem>
          </TileMenu>
        )}
      </AnimatePresence>
    </div>
  );
}

function EmptyRoom({ echo, name, server }: { echo: boolean; name: string; server: string }) {
  const [copied, setCopied] = useState(false);
  if (echo) {
    return (
      <div className="flex shrink-0 flex-col items-center gap-1 pt-4 text-center" data-testid="empty-room">
        <Repeat size={20} className="text-faint" aria-hidden />
        <div className="font-semibold">Echo channel</div>
        <p className="text-sm text-muted">Talk and you'll hear yourself back through the server — a full round-trip test.</p>
      </div>
    );
  }
  return (
    <div className="flex shrink-0 flex-col items-center gap-2 px-6 pt-4 text-center" data-testid="empty-room">
      <UserPlus size={20} className="text-faint" aria-hidden />
      <div className="font-semibold">It's just you in {name || "this channel"}</div>
      <p className="max-w-md text-sm text-muted">Friends who join show up here. Someone new needs an invite link from the server's owner (admin panel).</p>
      <div className="flex gap-2">
        <Button
          size="sm"
          title={server}
          icon={copied ? <Check size={14} aria-hidden /> : <Copy size={14} aria-hidden />}
          onClick={() => {
            navigator.clipboard?.writeText(server).then(
              () => {
                setCopied(true);
                setTimeout(() => setCopied(false), 1500);
              },
              () => {},
            );
          }}
        >
          {copied ? "Address copied" : "Copy server address"}
        </Button>
        <Button size="sm" variant="ghost" icon={<AudioLines size={14} aria-hidden />} onClick={() => dispatch({ type: "openVoiceTest" })}>
          Test your mic
        </Button>
      </div>
    </div>
  );
}
