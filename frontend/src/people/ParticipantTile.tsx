// A person's tile on the call stage: the avatar (or camera picture) on a raised card, the speaking
// tint and ring, the name tag with its extras, the corner buttons and the tile menu.
import { memo, useRef, type MouseEvent, type PointerEvent, type ReactNode } from "react";
import { AnimatePresence } from "motion/react";
import { Ellipsis, Maximize2, Minus, Monitor, Pin, PinOff, EyeOff } from "lucide-react";
import { Badge, Button, IconButton, Kbd, MenuItem, cx, useMenuButton } from "../kit";
import { useMotionReduced } from "../store/appearance";
import { steppedFade } from "../kit/sharedFadeClock";
import { dispatch, useUserSpeaking } from "../store/store";
import type { UserView, View } from "../store/view";
import { Avatar } from "./Avatar";
import { NameTag, TileMenu, VolumePanel, anchorOf, hasExtras, type Anchor } from "./parts";
import { micNote, shownState, stateWords, userPhoto, type MicState } from "./rules";
import { CameraTile } from "../video/CameraTile";
import { CameraNote, OwnCameraBadge } from "../video/CameraMarks";
import { cameraNote, videoShown } from "../video/rules";
import { platformHasDecoder } from "../video/decoder";

/** A tile's rectangle and flags, compared field by field. */
export interface TileRect {
  x: number;
  y: number;
  w: number;
  h: number;
  clip?: { top: number; right: number; bottom: number; left: number } | null;
  hidden: boolean;
  glide: boolean;
  raised: boolean;
  dx: number;
  dy: number;
}

export function sameRect(a: TileRect, b: TileRect): boolean {
  const clip = (c: TileRect["clip"]) => (c ? `${c.top},${c.right},${c.bottom},${c.left}` : "");
  return (
    a.x === b.x && a.y === b.y && a.w === b.w && a.h === b.h && clip(a.clip) === clip(b.clip) &&
    a.hidden === b.hidden && a.glide === b.glide && a.raised === b.raised && a.dx === b.dx && a.dy === b.dy
  );
}

/** The avatar size of a tile `h` px high. */
export function tileAvatarSize(h: number): number {
  return Math.round(Math.min(128, Math.max(28, 0.36 * h)));
}

export const BIG_TILE_PX = 200;
/** The height of one line of a name tag. */
const TAG_LINE_PX = 22;
const WATCH_GUARD_MS = 600;

export interface ParticipantTileProps {
  user: UserView;
  muted: boolean;
  deafened: boolean;
  transmit: View["transmit"];
  maxGain: number;
  watching: number | null;
  mic: MicState;
  rect: TileRect;
  fit: "cover" | "contain";
  /** Camera pictures of this page are drawn by the shell under the page. */
  nativeVideo: boolean;
  /** Set on strip tiles, which the arrow keys move the focus between. */
  tabIndex?: number;
  pinned: boolean;
  floating?: boolean;
  onPin(userId: number): void;
  onHideSelf?: () => void;
  onMinimize?: () => void;
  onDragStart?: (e: PointerEvent<HTMLDivElement>) => void;
}

function Tile(p: ParticipantTileProps) {
  const { user, rect } = p;
  const reduced = useMotionReduced();
  const shown0 = shownState(user, p, useUserSpeaking(user));
  const note = user.isMe ? micNote(p.mic, p.muted) : null;
  const shown = note ? { ...shown0, muted: true, silenced: true, speaking: false } : shown0;
  const speaking = shown.speaking;
  const big = rect.h >= BIG_TILE_PX;
  const video = videoShown(user, platformHasDecoder());
  const note2 = !user.isMe && !video ? cameraNote(user) : null;
  const watchable = !user.isMe && user.sharing !== null && p.watching !== user.id;
  const menu = useMenuButton<Anchor>();
  const options = useRef<HTMLButtonElement>(null);
  const lastWatch = useRef(-Infinity);
  // Counts this tile's drawings (read by the browser tests: levels must not redraw tiles).
  const renders = useRef(0);
  renders.current++;

  const watch = () => {
    lastWatch.current = performance.now();
    dispatch({ type: "watch", userId: user.id });
  };
  const onClick = (e: MouseEvent) => {
    if (watchable && e.detail === 1 && !(e.target as Element).closest("button")) watch();
  };
  const onDoubleClick = (e: MouseEvent) => {
    if ((e.target as Element).closest("button")) return;
    if (performance.now() - lastWatch.current < WATCH_GUARD_MS) return;
    p.onPin(user.id);
  };
  // The name tag's extras, in order.
  const extras = [
    user.isMe && big && p.transmit === "pushToTalk" && (
      <Kbd key="ptt" title="Push-to-talk">
        PTT
      </Kbd>
    ),
    !user.isMe && user.volume !== 1 && (
      <span key="volume" className="text-2xs text-faint tnum">
        {Math.round(user.volume * 100)}%
      </span>
    ),
    user.sharing !== null && (
      <Badge key="live" tone="danger" title={user.isMe ? "You are sharing your screen" : `${user.name} is sharing a screen`}>
        LIVE
      </Badge>
    ),
    watchable && !big && (
      <Badge key="watch" tone="ink" onClick={watch} title={`Watch ${user.name}'s screen`} label={`Watch ${user.name}'s screen`}>
        <Monitor size={10} aria-hidden className="mr-0.5" /> Watch
      </Badge>
    ),
  ];
  // The height the name tag takes at the bottom of a small tile: one line, or two with extras under the name.
  const band = (hasExtras(extras) ? TAG_LINE_PX * 2 + 2 : TAG_LINE_PX) + 8;
  const label = user.isMe
    ? `${user.name} (you)${note ? `, ${note.toLowerCase()}` : stateWords(shown)}`
    : `${user.name}${stateWords(shown)}${user.sharing !== null ? ", sharing a screen" : ""}`;
  const clip = rect.clip ? `inset(${rect.clip.top}px ${rect.clip.right}px ${rect.clip.bottom}px ${rect.clip.left}px)` : undefined;

  return (
    <div
      role="group"
      aria-label={label}
      data-tile={user.id}
      tabIndex={p.tabIndex}
      data-person={user.name}
      data-renders={renders.current}
      data-speaking={speaking || undefined}
      data-floating={p.floating || undefined}
      data-hidden={rect.hidden || undefined}
      title={watchable ? `Click to watch ${user.name}'s screen` : undefined}
      className={cx(
        "group absolute overflow-hidden rounded-lg border",
        !(video && p.nativeVideo) && "bg-raised",
        watchable ? "cursor-pointer border-line hover:border-line-strong" : "border-line",
        rect.raised && "z-10 shadow-float",
      )}
      style={{
        left: rect.x,
        top: rect.y,
        width: rect.w,
        height: rect.h,
        clipPath: clip,
        visibility: rect.hidden ? "hidden" : undefined,
        pointerEvents: rect.hidden ? "none" : undefined,
        transform: rect.dx || rect.dy ? `translate(${rect.dx}px, ${rect.dy}px)` : undefined,
        transition:
          rect.glide && !reduced
            ? "left var(--duration-base) var(--ease), top var(--duration-base) var(--ease), width var(--duration-base) var(--ease), height var(--duration-base) var(--ease), transform var(--duration-base) var(--ease)"
            : "none",
      }}
      onClick={onClick}
      onDoubleClick={onDoubleClick}
      onPointerDown={(e) => {
        if (p.floating && e.button === 0 && !(e.target as Element).closest("button")) p.onDragStart?.(e);
      }}
      onContextMenu={(e) => {
        e.preventDefault();
        menu.open(anchorOf({ x: e.clientX, y: e.clientY }));
      }}
    >
      <div
        aria-hidden
        {...steppedFade}
        className="pointer-events-none absolute inset-0 bg-live transition-opacity duration-(--duration-slow)"
        style={{ opacity: speaking ? 0.08 : 0 }}
      />
      {video && <CameraTile user={user} talking={speaking} fill fit={p.fit} offscreen={rect.hidden} />}
      {/* A small tile keeps its avatar above the band of the name tag. */}
      {!video && (
        <div className="absolute inset-0 flex flex-col items-center justify-center gap-2" style={{ paddingBottom: big ? 0 : band }}>
          {withOwnBadge(
            user.isMe && user.camera !== null,
            <Avatar
              name={user.name}
              avatar={user.avatar}
              photo={userPhoto(user)}
              size={big ? tileAvatarSize(rect.h) : Math.max(16, Math.min(tileAvatarSize(rect.h), rect.h - band - 8))}
              level={user.isMe ? "me" : user.id}
              speaking={speaking}
              dim={shown.silenced}
            />,
          )}
          {big && note2 && <CameraNote text={note2} />}
          {big && user.sharing !== null && p.watching !== user.id &&
            (user.isMe ? (
              <span className="flex items-center gap-1.5 text-xs text-muted">
                <Monitor size={14} aria-hidden /> Sharing your screen
              </span>
            ) : (
              <Button size="sm" variant="primary" icon={<Monitor size={14} aria-hidden />} onClick={watch}>
                Watch screen
              </Button>
            ))}
        </div>
      )}
      <div
        aria-hidden
        {...steppedFade}
        className="pointer-events-none absolute inset-0 rounded-lg border-3 border-live transition-opacity duration-(--duration-base)"
        style={{ opacity: speaking ? 1 : 0 }}
      />
      <NameTag user={user} shown={shown} pinned={p.pinned} note={note} stacked={!big}>
        {extras}
      </NameTag>
      {p.floating && (
        <IconButton
          label="Minimize self view"
          className="absolute top-1.5 left-1.5 bg-bg/70 opacity-0 group-hover:opacity-100 focus-visible:opacity-100"
          onClick={(e) => {
            e.stopPropagation();
            p.onMinimize?.();
          }}
          onDoubleClick={(e) => e.stopPropagation()}
        >
          <Minus size={14} aria-hidden />
        </IconButton>
      )}
      <IconButton
        ref={options}
        label={user.isMe ? "Options for your tile" : `Options for ${user.name}`}
        className={cx("absolute top-1.5 right-1.5 bg-bg/70 group-hover:opacity-100 focus-visible:opacity-100", menu.at ? "opacity-100" : "opacity-0")}
        onClick={(e) => {
          e.stopPropagation();
          if (menu.at) menu.close();
          else menu.open(anchorOf(e.currentTarget));
        }}
        onDoubleClick={(e) => e.stopPropagation()}
        onPointerDown={(e) => e.stopPropagation()}
      >
        <Ellipsis size={15} aria-hidden />
      </IconButton>
      <AnimatePresence>
        {menu.at && (
          <TileMenu anchor={menu.at} label={user.isMe ? "Your tile" : user.name} onClose={menu.close} returnFocus={options.current}>
            <MenuItem icon={p.pinned ? <PinOff size={15} /> : <Pin size={15} />} onSelect={() => p.onPin(user.id)}>
              {p.pinned ? "Unpin" : "Pin for me"}
            </MenuItem>
            <MenuItem
              icon={<Maximize2 size={15} />}
              onSelect={() => {
                const el = document.querySelector(`[data-tile="${user.id}"]`);
                el?.requestFullscreen?.().catch(() => {});
              }}
            >
              Full screen
            </MenuItem>
            {watchable && (
              <MenuItem icon={<Monitor size={15} />} onSelect={watch}>
                Watch screen
              </MenuItem>
            )}
            {user.isMe && p.onHideSelf && (
              <MenuItem icon={<EyeOff size={15} />} onSelect={p.onHideSelf}>
                Hide self view
              </MenuItem>
            )}
            {!user.isMe && <VolumePanel user={user} maxGain={p.maxGain} />}
          </TileMenu>
        )}
      </AnimatePresence>
    </div>
  );
}

function withOwnBadge(on: boolean, avatar: ReactNode): ReactNode {
  return on ? <OwnCameraBadge>{avatar}</OwnCameraBadge> : avatar;
}

function sameProps(a: ParticipantTileProps, b: ParticipantTileProps): boolean {
  for (const k of Object.keys(a) as (keyof ParticipantTileProps)[]) {
    if (k === "rect") continue;
    if (a[k] !== b[k]) return false;
  }
  return Object.keys(a).length === Object.keys(b).length && sameRect(a.rect, b.rect);
}

/** A participant tile; redrawn only when an input changes (its rectangle compared field by field). */
export const ParticipantTile = memo(Tile, sameProps);
