// A person's tile on the call stage: the avatar with its rings, the speaking ring and tint, and the
// name tag with the state icons. It redraws only when its own inputs change.
import { memo, useEffect, useRef } from "react";
import { HeadphoneOff, MicOff, Pin } from "lucide-react";
import { Badge, cx } from "../kit";
import { silenceOf } from "../store/display";
import type { UserView } from "../store/view";
import { Avatar } from "./Avatar";

export interface TileRect {
  x: number;
  y: number;
  w: number;
  h: number;
  hidden?: boolean;
  glide?: boolean;
  raised?: boolean;
  /** A drag offset in px. */
  dx?: number;
  dy?: number;
}

export interface ParticipantTileProps {
  user: UserView;
  /** The view's own mute and deafen flags. */
  muted: boolean;
  deafened: boolean;
  /** The own tile's microphone note ("No microphone", "Microphone starting"), or null. */
  micNote: string | null;
  rect: TileRect;
  pinned: boolean;
  photoUrl: string | null;
}

const sameRect = (a: TileRect, b: TileRect) =>
  a.x === b.x && a.y === b.y && a.w === b.w && a.h === b.h && !!a.hidden === !!b.hidden && !!a.glide === !!b.glide && !!a.raised === !!b.raised && (a.dx ?? 0) === (b.dx ?? 0) && (a.dy ?? 0) === (b.dy ?? 0);

function Tile({ user, muted, deafened, micNote, rect, pinned, photoUrl }: ParticipantTileProps) {
  const el = useRef<HTMLDivElement>(null);
  const renders = useRef(0);
  renders.current++;
  // How often the tile was drawn, for the page's own checks that levels never redraw it.
  useEffect(() => {
    if (el.current) el.current.dataset.renders = String(renders.current);
  });
  const state = silenceOf(user, { muted, deafened });
  const silenced = state.silenced || (user.isMe && micNote !== null);
  const speaking = user.speaking && !silenced;
  const size = Math.round(Math.min(128, Math.max(28, 0.36 * rect.h)));
  const words = user.isMe
    ? `${user.name} (you)${micNote ? `, ${micNote.toLowerCase()}` : state.deafened ? ", deafened" : state.muted ? ", muted" : ""}`
    : `${user.name}${state.deafened ? ", deafened" : state.muted ? ", muted" : ""}${state.forMe ? ", muted for you" : ""}${user.sharing !== null ? ", sharing a screen" : ""}`;
  return (
    <div
      ref={el}
      role="group"
      aria-label={words}
      data-person={user.name}
      data-user-id={user.id}
      data-speaking={speaking || undefined}
      className={cx(
        "absolute overflow-hidden rounded-lg border border-line bg-raised",
        rect.glide && "transition-[left,top,width,height,transform] duration-(--duration-base) ease-(--ease)",
        rect.raised && "z-10 shadow-float",
        rect.hidden && "pointer-events-none invisible",
      )}
      style={{ left: rect.x, top: rect.y, width: rect.w, height: rect.h, transform: rect.dx || rect.dy ? `translate(${rect.dx ?? 0}px, ${rect.dy ?? 0}px)` : undefined }}
    >
      <div className={cx("absolute inset-0 bg-live transition-opacity duration-(--duration-slow)", speaking ? "opacity-8" : "opacity-0")} aria-hidden />
      <div className="absolute inset-0 flex items-center justify-center">
        <Avatar name={user.name} avatar={user.avatar} photo={photoUrl} size={size} level={user.isMe ? "me" : user.id} speaking={speaking} dim={silenced} />
      </div>
      <div
        className={cx("pointer-events-none absolute inset-0 rounded-lg border-3 border-live transition-opacity", speaking ? "opacity-100" : "opacity-0")}
        aria-hidden
      />
      <div className="absolute bottom-2 left-2 flex max-w-[calc(100%-16px)] items-center gap-1.5 rounded-md bg-bg/80 px-2 py-1 text-xs font-medium">
        {silenced &&
          (state.deafened ? (
            <HeadphoneOff size={13} className="shrink-0 text-danger" aria-hidden />
          ) : (
            <MicOff size={13} className="shrink-0 text-danger" aria-label={micNote ?? undefined} />
          ))}
        {pinned && <Pin size={12} className="shrink-0" aria-label="Pinned" />}
        <span className="truncate">{user.name}</span>
        {user.isMe && <Badge>You</Badge>}
        {!user.isMe && user.volume !== 1 && <span className="text-2xs text-faint tnum">{Math.round(user.volume * 100)}%</span>}
        {user.sharing !== null && (
          <Badge tone="danger" title={user.isMe ? "You are sharing your screen" : `${user.name} is sharing a screen`}>
            LIVE
          </Badge>
        )}
      </div>
    </div>
  );
}

export const ParticipantTile = memo(
  Tile,
  (a, b) =>
    a.user === b.user &&
    a.muted === b.muted &&
    a.deafened === b.deafened &&
    a.micNote === b.micNote &&
    a.pinned === b.pinned &&
    a.photoUrl === b.photoUrl &&
    sameRect(a.rect, b.rect),
);
