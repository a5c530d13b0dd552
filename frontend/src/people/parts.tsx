// The small person pieces shared by the rail, the stage and the compact page: the deafen button, the
// state icons, the name tag, the tile menu and the volume panel inside it.
import { Children, useEffect, useState, type ReactNode } from "react";
import { Camera, HeadphoneOff, Headphones, MicOff, Pin, VideoOff, VolumeX } from "lucide-react";
import { Badge, Button, ContextMenu, IconButton, Slider, cx } from "../kit";
import { shortcutLabels } from "../keys/shortcuts";
import { modKey } from "../store/platform";
import { dispatch, useView } from "../store/store";
import type { UserView } from "../store/view";
import { SpeakingBars } from "./SpeakingBars";
import { stateTitle, type Shown } from "./rules";

const keys = shortcutLabels(modKey);

/** The deafen button: "lg" in the call controls, "sm" elsewhere. */
export function DeafenButton({ size = "sm" }: { size?: "sm" | "lg" }) {
  const { deafened } = useView();
  const icon = size === "lg" ? 18 : 15;
  return (
    <IconButton
      label={deafened ? "Undeafen" : "Deafen"}
      title={deafened ? `Undeafen (${keys.deafen})` : `Deafen: hear nothing, mic muted too (${keys.deafen})`}
      aria-pressed={deafened}
      size={size === "lg" ? "lg" : "sm"}
      tone={deafened ? (size === "lg" ? "off" : "danger") : "plain"}
      onClick={() => dispatch({ type: "toggleDeafen" })}
    >
      {deafened ? <HeadphoneOff size={icon} aria-hidden /> : <Headphones size={icon} aria-hidden />}
    </IconButton>
  );
}

/** The state icons: deafened or muted (danger), and muted for you (muted colour). */
export function StateIcons({ shown, own, note, size = 13 }: { shown: Shown; own: boolean; note?: string | null; size?: number }) {
  return (
    <span className="inline-flex items-center gap-1">
      {shown.deafened ? (
        <HeadphoneOff size={size} className="text-danger" role="img" aria-label={own ? "You are deafened" : "Deafened"} />
      ) : shown.muted ? (
        <MicOff size={size} className="text-danger" role="img" aria-label={note ?? (own ? "You are muted" : "Muted")} />
      ) : null}
      {shown.forMe && <VolumeX size={size} className="text-muted" role="img" aria-label="Muted for you" />}
    </span>
  );
}

/** Whether a name tag has extras to show after the name. */
export function hasExtras(children: ReactNode): boolean {
  return Children.toArray(children).length > 0;
}

/**
 * The name tag at the bottom left of a tile. `stacked` puts the extras on a line of their own under
 * the name, so that a narrow tile shows the whole name.
 */
export function NameTag({ user, shown, pinned, note, stacked = false, children }: { user: UserView; shown: Shown; pinned: boolean; note: string | null; stacked?: boolean; children?: ReactNode }) {
  const name = (
    <>
      {shown.silenced ? (
        <span title={note ?? stateTitle(shown)}>
          <StateIcons shown={shown} own={user.isMe} note={note} />
        </span>
      ) : (
        <SpeakingBars source={user.isMe ? "me" : user.id} bars={3} />
      )}
      {pinned && <Pin size={12} role="img" aria-label="Pinned" />}
      <span className="min-w-0 truncate font-medium" data-name>
        {user.name}
      </span>
      {user.isMe && <Badge>You</Badge>}
    </>
  );
  const tag = "absolute bottom-2 left-2 max-w-[calc(100%-16px)] rounded-sm bg-bg/80 px-1.5 py-0.5 text-xs";
  if (stacked && hasExtras(children)) {
    return (
      <div className={cx(tag, "flex flex-col items-start gap-0.5")} data-nametag data-meter-cover>
        <div className="flex max-w-full items-center gap-1.5">{name}</div>
        <div className="flex max-w-full items-center gap-1.5">{children}</div>
      </div>
    );
  }
  return (
    <div className={cx(tag, "flex items-center gap-1.5")} data-nametag data-meter-cover>
      {name}
      {children}
    </div>
  );
}

export interface Anchor {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

/** The anchor of an element or a pointer position. */
export function anchorOf(el: Element | { x: number; y: number }): Anchor {
  if ("x" in el && !("getBoundingClientRect" in el)) return { left: el.x, right: el.x, top: el.y, bottom: el.y };
  const r = (el as Element).getBoundingClientRect();
  return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
}

export const TILE_MENU_WIDTH = 256;

/** A menu placed with its right edge at the anchor's, 6 px below it; its label heads it. */
export function TileMenu({ anchor, label, onClose, returnFocus, children }: { anchor: Anchor; label: string; onClose: () => void; returnFocus?: HTMLElement | null; children: ReactNode }) {
  const x = Math.max(8, Math.min(anchor.right - TILE_MENU_WIDTH, window.innerWidth - TILE_MENU_WIDTH - 8));
  return (
    <ContextMenu x={x} y={anchor.bottom + 6} label={label} onClose={onClose} returnFocus={returnFocus} width={TILE_MENU_WIDTH}>
      {/* The menu is drawn elsewhere but its events still bubble to the tile or row that opened it. */}
      <div onClick={(e) => e.stopPropagation()} onDoubleClick={(e) => e.stopPropagation()} onPointerDown={(e) => e.stopPropagation()}>
        <div className="truncate px-2 pt-1.5 pb-1 text-2xs font-semibold text-faint">{label}</div>
        {children}
      </div>
    </ContextMenu>
  );
}

/** The per-person volume, local mute and video controls. */
export function VolumePanel({ user, maxGain }: { user: UserView; maxGain: number }) {
  const [value, setValue] = useState(user.volume);
  useEffect(() => setValue(user.volume), [user.volume]);
  const send = (gain: number, commit: boolean) => {
    setValue(gain);
    dispatch({ type: "setUserVolume", userId: user.id, gain, commit });
  };
  return (
    <div role="group" aria-label={`Volume for ${user.name}`} className="mt-1 flex flex-col gap-2 border-t border-line px-2 pt-2 pb-1">
      <div className="flex items-center justify-between text-xs">
        <span className="font-semibold">Volume</span>
        <span className="tnum text-muted" data-volume>
          {Math.round(value * 100)}%
        </span>
      </div>
      <Slider
        label={`Volume for ${user.name}`}
        title="Double-click to reset to 100%"
        min={0}
        max={maxGain}
        step={0.01}
        value={value}
        onChange={(g) => send(g, false)}
        onCommit={(g) => send(g, true)}
        onDoubleClick={() => send(1, true)}
      />
      <div className="flex items-center justify-between text-2xs text-faint">
        <span>0%</span>
        <button type="button" className="rounded-sm px-1 hover:bg-hover hover:text-fg" onClick={() => send(1, true)}>
          reset 100%
        </button>
        <span>{Math.round(maxGain * 100)}%</span>
      </div>
      <Button
        size="sm"
        variant={user.localMuted ? "danger" : "outline"}
        icon={<VolumeX size={14} aria-hidden />}
        onClick={() => dispatch({ type: "setUserMuted", userId: user.id, muted: !user.localMuted })}
      >
        {user.localMuted ? "Unmute for me" : "Mute for me"}
      </Button>
      {(user.camera !== null || user.cameraHidden) && (
        <Button
          size="sm"
          icon={user.cameraHidden ? <Camera size={14} aria-hidden /> : <VideoOff size={14} aria-hidden />}
          onClick={() => dispatch({ type: user.cameraHidden ? "showCamera" : "hideCamera", userId: user.id })}
        >
          {user.cameraHidden ? "Show video" : "Hide video"}
        </Button>
      )}
      <p className={cx("text-2xs text-faint")}>Only you hear the difference. Saved by name.</p>
    </div>
  );
}
