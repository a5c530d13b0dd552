// The call controls: the floating toolbar at the bottom of the stage with the microphone and its
// level arc, deafen, the push-to-talk key cap, camera, screen share, compact window, settings and
// leave.
import { useLayoutEffect, useRef, type MouseEvent, type ReactNode } from "react";
import { AnimatePresence, m } from "motion/react";
import { Loader2, LogOut, Mic, MicOff, Monitor, PictureInPicture2, Settings, Square } from "lucide-react";
import { transport } from "../bridge";
import { Button, CaretButton, Card, IconButton, IconTile, Kbd, MenuItem, cx, springs, useMenuButton, useRovingFocus } from "../kit";
import { pttKeyLabel } from "../keys/accelerator";
import { shortcutLabels } from "../keys/shortcuts";
import { clearedContext, colorGeneration, drawBorderBox, liveColor, tokenColor } from "../people/meterCanvas";
import { DeafenButton, TileMenu, anchorOf, type Anchor } from "../people/parts";
import { MicOptionsMenu } from "./later";
import { dbToLevel, currentLevels, makeSmoother } from "../store/levels";
import { isMac, modKey } from "../store/platform";
import { PREFS, usePrefOf } from "../store/prefs";
import { dispatch, useLevelTicker, useView } from "../store/store";
import type { View } from "../store/view";
import { CameraButton } from "./CameraButton";
import { useNativeMeter } from "../people/useNativeMeter";
import { CardShadow } from "../kit/CardShadow";
import { cubicBezier } from "../kit/bezier";

const keys = shortcutLabels(modKey);
export const ARC_RADIUS = 25;

/** How far the microphone's level ring reaches past the button, and its largest scale. */
const MIC_RING_OUTSET = 2;
const MIC_RING_MAX = 1.25;

/** The side of the canvas that holds the microphone's ring at its largest around a button of `size`. */
export function micRingSide(size: number): number {
  return Math.ceil(MIC_RING_MAX * (size + 2 * MIC_RING_OUTSET)) + 2;
}

/** The microphone button's level: 0 while muted, else the processed frame level. */
export function micLevelTarget(muted: boolean, postFrameDb: number): number {
  return muted ? 0 : dbToLevel(postFrameDb);
}

/** How long the arc's colour takes to turn from the text colour to the live colour and back. */
const ARC_FADE_S = 0.2;

/** CSS's `ease` timing (cubic-bezier(0.25, 0.1, 0.25, 1)) at progress `p` (0..1), as the arc's colour fades. */
export const easeCss = cubicBezier(0.25, 0.1, 0.25, 1);

/** What the microphone's canvas shows: the ring's scale and opacity, the arc's level and how live its colour is. */
export interface MicPicture {
  ringScale: number;
  ringOpacity: number;
  arc: number;
  live: number;
}

/**
 * Draws the microphone's picture on a canvas of `side` × `side` CSS pixels around a button of `size`:
 * the level ring outside the button, then inside it the arc's track and the arc, which starts at the
 * top and runs clockwise, in a colour `live` of the way from the text colour to the live colour.
 */
export function drawMic(ctx: CanvasRenderingContext2D, side: number, size: number, p: MicPicture): void {
  const c = side / 2;
  ctx.fillStyle = liveColor();
  drawBorderBox(ctx, c, c, size + 2 * MIC_RING_OUTSET, 2, size / 2 + MIC_RING_OUTSET, p.ringScale, p.ringOpacity);
  // The arc's geometry is that of a 58-unit box scaled to the button.
  const k = size / 58;
  ctx.lineWidth = 2.5 * k;
  ctx.strokeStyle = tokenColor("--line", "#262626");
  ctx.beginPath();
  ctx.arc(c, c, ARC_RADIUS * k, 0, 2 * Math.PI);
  ctx.stroke();
  const v = Math.min(1, Math.max(0, p.arc));
  if (v <= 0) return;
  const arc = () => {
    ctx.beginPath();
    ctx.arc(c, c, ARC_RADIUS * k, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * v);
    ctx.stroke();
  };
  ctx.lineWidth = 3 * k;
  ctx.lineCap = "round";
  ctx.strokeStyle = tokenColor("--fg", "#fff");
  arc();
  if (p.live > 0) {
    // The live colour over the arc at `live`: the two colours mixed, as a colour transition shows them.
    ctx.save();
    ctx.globalCompositeOperation = "source-atop";
    ctx.globalAlpha = Math.min(1, p.live);
    ctx.strokeStyle = liveColor();
    arc();
    ctx.restore();
  }
}

function MicButton({ slim, v }: { slim: boolean; v: View }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const smooth = useRef(makeSmoother()).current;
  const fade = useRef(0);
  const muted = useRef(v.muted);
  muted.current = v.muted;
  const size = slim ? 44 : 58;
  const side = micRingSide(size);
  const drawn = useRef("");
  const last = useRef<MicPicture>({ ringScale: 1, ringOpacity: 0, arc: 0, live: 0 });
  const paint = (p: MicPicture) => {
    last.current = p;
    const key = `${colorGeneration()}:${side}:${p.ringOpacity}:${p.ringScale}:${p.arc}:${p.live}`;
    if (!canvas.current || key === drawn.current) return;
    drawn.current = key;
    const ctx = clearedContext(canvas.current, side, side);
    if (ctx) drawMic(ctx, side, size, p);
  };
  const native = useNativeMeter(
    canvas,
    () => ({ kind: "mic", user: null, live: liveColor(), track: tokenColor("--line", "#262626"), text: tokenColor("--fg", "#fff"), size, quiet: v.muted }),
    `${size}:${v.muted}`,
  );
  // Read by the ticker's callback, which may still run once between the switch and its removal.
  const shellDraws = useRef(native);
  shellDraws.current = native;
  useLayoutEffect(() => {
    if (native) {
      // The shell draws the ring, the track and the arc: the canvas stays clear.
      if (canvas.current) clearedContext(canvas.current, side, side);
      drawn.current = "";
      return;
    }
    // Drawn when the button is made, changes size or is taken back from the shell (the track at rest at
    // first); the ticker draws the rest.
    paint(last.current);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [side, native]);
  useLevelTicker((dt) => {
    if (shellDraws.current) return false;
    const level = smooth(micLevelTarget(muted.current, currentLevels.postFrameDb), dt);
    const on = currentLevels.transmitting;
    fade.current = Math.min(1, Math.max(0, fade.current + (on ? dt : -dt) / ARC_FADE_S));
    paint({
      ringScale: 1 + 0.25 * level,
      ringOpacity: on && !muted.current ? 0.25 + 0.75 * level : 0,
      arc: level,
      live: easeCss(fade.current),
    });
    return smooth.moving || (fade.current > 0 && fade.current < 1);
  }, true, "pass", native);
  const key = pttKeyLabel(v.pttKey, isMac);
  const title = v.muted ? `Unmute (${keys.mute})` : v.transmit === "pushToTalk" ? `Mute (${keys.mute}) · hold ${key} to talk` : `Mute (${keys.mute})`;
  return (
    <button
      type="button"
      aria-label={v.muted ? "Unmute microphone" : "Mute microphone"}
      aria-pressed={v.muted}
      title={title}
      data-testid="mic-button"
      onClick={() => dispatch({ type: "toggleMute" })}
      className={cx(
        "relative inline-flex shrink-0 items-center justify-center rounded-full transition-[background-color,transform] duration-(--duration-fast) active:scale-[0.94]",
        v.muted ? "bg-danger text-on-danger" : "bg-hover text-fg hover:bg-active",
      )}
      style={{ width: size, height: size }}
    >
      <canvas
        ref={canvas}
        aria-hidden
        data-mic-ring
        className="pointer-events-none absolute"
        style={{ left: (size - side) / 2, top: (size - side) / 2, width: side, height: side }}
      />
      {v.muted ? <MicOff size={slim ? 18 : 22} aria-hidden /> : <Mic size={slim ? 18 : 22} aria-hidden />}
    </button>
  );
}

/** The microphone button with its options chevron; a right click on the pair opens the options too. */
export function MicPair({ v, slim, onVoiceSettings, small }: { v: View; slim: boolean; onVoiceSettings?: () => void; small?: ReactNode }) {
  const menu = useMenuButton();
  const caret = useRef<HTMLButtonElement>(null);
  const openAt = (el: Element | null) => {
    const r = el?.getBoundingClientRect();
    if (r) menu.open({ x: r.left, y: r.top });
  };
  return (
    <span
      className="inline-flex items-center gap-0.5"
      onContextMenu={(e: MouseEvent) => {
        e.preventDefault();
        openAt(caret.current);
      }}
    >
      {small ?? <MicButton slim={slim} v={v} />}
      <CaretButton
        ref={caret}
        label="Microphone options"
        title="Devices, transmit mode, noise suppression"
        onClick={(e) => (menu.at ? menu.close() : openAt(e.currentTarget))}
      />
      <AnimatePresence>
        {menu.at && (
          <MicOptionsMenu
            view={v}
            x={menu.at.x}
            y={menu.at.y}
            onClose={menu.close}
            onVoiceSettings={onVoiceSettings}
          />
        )}
      </AnimatePresence>
    </span>
  );
}

/** The share frame rate chosen; any stored value but 60 counts as 30. */
function useShareFps(): [30 | 60, (fps: 30 | 60) => void] {
  return usePrefOf(PREFS.shareFps);
}

function ShareButton({ v, slim }: { v: View; slim: boolean }) {
  const [fps, setFps] = useShareFps();
  const menu = useMenuButton<Anchor>();
  const caret = useRef<HTMLButtonElement>(null);
  const share = v.share;
  if (share.state !== "off") {
    const status = share.state === "on" ? `Sharing your screen · ${share.fps ?? fps} fps` : share.state === "picking" ? "Choosing what to share…" : "Starting to share…";
    return (
      <span role="group" aria-label={status} className="inline-flex items-center gap-1.5">
        <span title={status}>
          <IconTile solid size={44}>
            {share.state === "on" ? <Monitor size={18} aria-hidden /> : <Loader2 size={18} className="animate-spin" aria-hidden />}
          </IconTile>
        </span>
        {slim ? (
          <IconButton label="Stop sharing" size="lg" tone="off" onClick={() => dispatch({ type: "stopShare" })}>
            <Square size={16} fill="currentColor" aria-hidden />
          </IconButton>
        ) : (
          <Button size="sm" variant="danger" aria-label="Stop sharing" icon={<Square size={12} fill="currentColor" aria-hidden />} onClick={() => dispatch({ type: "stopShare" })}>
            Stop
          </Button>
        )}
      </span>
    );
  }
  const label = share.error ? `Share screen (last try: ${share.error})` : `Share screen · ${fps} fps`;
  const title = share.error ? `Share screen (${keys.share}) · last try: ${share.error}` : `Share screen · ${fps} fps (${keys.share})`;
  const open = () => {
    if (caret.current) menu.open(anchorOf(caret.current));
  };
  return (
    <span
      className="inline-flex items-center gap-0.5"
      onContextMenu={(e) => {
        e.preventDefault();
        open();
      }}
    >
      <IconButton label={label} title={title} size="lg" onClick={() => dispatch({ type: "startShare", fps })}>
        <Monitor size={18} aria-hidden />
      </IconButton>
      <CaretButton ref={caret} label="Share frame rate" onClick={() => (menu.at ? menu.close() : open())} />
      <AnimatePresence>
        {menu.at && (
          <TileMenu anchor={menu.at} label="Share frame rate" onClose={menu.close} returnFocus={caret.current}>
            <MenuItem checked={fps === 30} onSelect={() => setFps(30)}>
              30 fps (smoother text)
            </MenuItem>
            <MenuItem checked={fps === 60} onSelect={() => setFps(60)}>
              60 fps (motion)
            </MenuItem>
          </TileMenu>
        )}
      </AnimatePresence>
    </span>
  );
}

const Divider = () => <span aria-hidden className="mx-1 h-8 w-px bg-line" />;

export interface CallControlsProps {
  slim?: boolean;
  /** Opens the settings dialog at Audio. */
  onOpenSettings?: () => void;
}

export function CallControls({ slim = false, onOpenSettings }: CallControlsProps) {
  const v = useView();
  const bar = useRef<HTMLDivElement>(null);
  useRovingFocus(bar);
  const inChannel = v.channel !== null;
  const key = pttKeyLabel(v.pttKey, isMac);
  return (
    <m.div className="relative" initial={{ opacity: 0, y: 80 }} animate={{ opacity: 1, y: 0 }} transition={{ ...springs.gentle, delay: 0.1 }}>
      {/* The microphone's meters redraw inside the toolbar on every pass: its shadow is a picture. */}
      <CardShadow />
      <Card
        ref={bar}
        role="toolbar"
        aria-label="Voice controls"
        data-call-controls
        data-slim={slim || undefined}
        data-testid="call-controls"
        className={cx("pointer-events-auto relative flex items-center p-2", slim ? "gap-1" : "gap-2")}
        style={{ boxShadow: "none" }}
      >
        <MicPair v={v} slim={slim} onVoiceSettings={onOpenSettings} />
        <DeafenButton size="lg" />
        {!slim && v.transmit === "pushToTalk" && (
          <span data-testid="ptt-cap">
            <Kbd on={v.pttHeld} title={`Hold ${key} to talk`}>
              {key}
            </Kbd>
          </span>
        )}
        <Divider />
        {inChannel && <CameraButton v={v} />}
        {inChannel && <ShareButton v={v} slim={slim} />}
        <IconButton label="Compact window" title={`Compact window (${keys.compact})`} size="lg" onClick={() => transport.compactMode(true)}>
          <PictureInPicture2 size={18} aria-hidden />
        </IconButton>
        <IconButton label="Settings" title={`Settings (${modKey},)`} size="lg" onClick={() => onOpenSettings?.()}>
          <Settings size={18} aria-hidden />
        </IconButton>
        {inChannel && (
          <>
            <Divider />
            <IconButton label="Leave channel" title={`Leave channel (${keys.leave})`} size="lg" tone="danger" onClick={() => dispatch({ type: "leave" })}>
              <LogOut size={18} aria-hidden />
            </IconButton>
          </>
        )}
      </Card>
    </m.div>
  );
}
