// The call controls: the microphone button with its level arc, deafen, the push-to-talk key cap,
// the camera and share buttons, the compact window, settings and leave.
import { useMemo, useRef } from "react";
import { Camera, CameraOff, HeadphoneOff, Headphones, Loader2, LogOut, Mic, MicOff, Monitor, PictureInPicture2, Settings, Square } from "lucide-react";
import { transport } from "../bridge";
import { Button, Card, CaretButton, IconButton, IconTile, Kbd, cx, springs, useRovingFocus } from "../kit";
import { pttKeyLabel } from "../keys/accelerator";
import { shortcutLabels } from "../keys/shortcuts";
import { dbToLevel, currentLevels, makeSmoother } from "../store/levels";
import { isMac, modKey } from "../store/platform";
import { PREFS, usePrefOf } from "../store/prefs";
import { dispatch, useLevelTicker, useView } from "../store/store";
import { useMotionReduced } from "../store/appearance";
import type { View } from "../store/view";
import { toggleCamera } from "./camera";

const keys = shortcutLabels(modKey);
const ARC_R = 25;
const ARC_LEN = 2 * Math.PI * ARC_R;

/** The microphone button's tooltip. */
export function micTitle(muted: boolean, transmit: View["transmit"], key: string): string {
  if (muted) return `Unmute (${keys.mute})`;
  if (transmit === "pushToTalk") return `Mute (${keys.mute}) · hold ${key} to talk`;
  return `Mute (${keys.mute})`;
}

function MicButton({ view, slim, pttKey }: { view: View; slim: boolean; pttKey: string }) {
  const arc = useRef<SVGCircleElement>(null);
  const ring = useRef<HTMLSpanElement>(null);
  const smooth = useMemo(makeSmoother, []);
  const mutedRef = useRef(view.muted);
  mutedRef.current = view.muted;
  const reduced = useMotionReduced();
  useLevelTicker((dt) => {
    const l = currentLevels;
    const v = smooth(mutedRef.current ? 0 : dbToLevel(l.postFrameDb), dt);
    if (arc.current) {
      arc.current.style.strokeDashoffset = String(ARC_LEN * (1 - v));
      arc.current.style.stroke = l.transmitting ? "var(--live)" : "var(--fg)";
    }
    if (ring.current) {
      const on = l.transmitting && !mutedRef.current;
      ring.current.style.opacity = String(on ? 0.25 + 0.75 * v : 0);
      ring.current.style.transform = `scale(${1 + 0.25 * v})`;
    }
    return smooth.moving;
  }, true);
  const size = slim ? 44 : 58;
  return (
    <button
      type="button"
      aria-pressed={view.muted}
      aria-label={view.muted ? "Unmute microphone" : "Mute microphone"}
      title={micTitle(view.muted, view.transmit, pttKey)}
      onClick={() => dispatch({ type: "toggleMute" })}
      className={cx(
        "relative inline-flex shrink-0 items-center justify-center rounded-full transition-transform active:scale-95",
        view.muted ? "bg-danger text-on-danger" : "bg-hover hover:bg-active",
      )}
      style={{ width: size, height: size }}
      data-testid="mic-button"
    >
      {!reduced && (
        <>
          <span ref={ring} className="pointer-events-none absolute -inset-0.5 rounded-full border-2 border-live opacity-0" aria-hidden />
          <svg viewBox="0 0 58 58" className="pointer-events-none absolute inset-0 size-full -rotate-90" aria-hidden>
            <circle cx="29" cy="29" r={ARC_R} fill="none" stroke="var(--line)" strokeWidth="2.5" />
            <circle
              ref={arc}
              data-arc
              cx="29"
              cy="29"
              r={ARC_R}
              fill="none"
              strokeWidth="3"
              strokeLinecap="round"
              strokeDasharray={ARC_LEN}
              style={{ strokeDashoffset: ARC_LEN, transition: "stroke 0.2s" }}
            />
          </svg>
        </>
      )}
      {view.muted ? <MicOff size={slim ? 18 : 22} aria-hidden /> : <Mic size={slim ? 18 : 22} aria-hidden />}
    </button>
  );
}

function ShareButton({ view, slim }: { view: View; slim: boolean }) {
  const [rate, setRate] = usePrefOf(PREFS.shareFps);
  const share = view.share;
  if (share.state !== "off") {
    const status = share.state === "on" ? `Sharing your screen · ${share.fps} fps` : share.state === "picking" ? "Choosing what to share…" : "Starting to share…";
    return (
      <div role="group" aria-label={status} className="flex items-center gap-1.5">
        <span title={status}>
          <IconTile solid size={36}>
            {share.state === "on" ? <Monitor size={16} aria-hidden /> : <Loader2 size={16} className="animate-spin" aria-hidden />}
          </IconTile>
        </span>
        {slim ? (
          <IconButton label="Stop sharing" size="lg" tone="danger" onClick={() => dispatch({ type: "stopShare" })}>
            <Square size={16} fill="currentColor" aria-hidden />
          </IconButton>
        ) : (
          <Button size="sm" variant="danger" aria-label="Stop sharing" icon={<Square size={12} fill="currentColor" aria-hidden />} onClick={() => dispatch({ type: "stopShare" })}>
            Stop
          </Button>
        )}
      </div>
    );
  }
  const label = share.error ? `Share screen (last try: ${share.error})` : `Share screen · ${rate} fps`;
  const title = share.error ? `Share screen (${keys.share}) · last try: ${share.error}` : `Share screen · ${rate} fps (${keys.share})`;
  return (
    <div className="flex items-center">
      <IconButton label={label} title={title} size="lg" onClick={() => dispatch({ type: "startShare", fps: rate })}>
        <Monitor size={18} aria-hidden />
      </IconButton>
      <CaretButton label="Share frame rate" onClick={() => setRate(rate === 30 ? 60 : 30)} />
    </div>
  );
}

export function CallControls({ slim = false, onOpenSettings }: { slim?: boolean; onOpenSettings?: () => void }) {
  const v = useView();
  const bar = useRef<HTMLDivElement>(null);
  useRovingFocus(bar);
  const key = pttKeyLabel(v.pttKey, isMac);
  const inChannel = v.channel !== null;
  const cameraOn = v.camera.state !== "off";
  const divider = <span className="mx-1 h-7 w-px bg-line" aria-hidden />;
  return (
    <Card
      ref={bar}
      role="toolbar"
      aria-label="Voice controls"
      initial={{ opacity: 0, y: 80 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ ...springs.gentle, delay: 0.1 }}
      className={cx("pointer-events-auto flex items-center p-2", slim ? "gap-1" : "gap-2")}
      data-testid="call-controls"
    >
      <MicButton view={v} slim={slim} pttKey={key} />
      <IconButton
        label={v.deafened ? "Undeafen" : "Deafen"}
        title={`${v.deafened ? "Undeafen" : "Deafen"} (${keys.deafen})`}
        size="lg"
        tone={v.deafened ? "off" : "plain"}
        aria-pressed={v.deafened}
        onClick={() => dispatch({ type: "toggleDeafen" })}
      >
        {v.deafened ? <HeadphoneOff size={18} aria-hidden /> : <Headphones size={18} aria-hidden />}
      </IconButton>
      {!slim && v.transmit === "pushToTalk" && (
        <Kbd on={v.pttHeld} title={`Hold ${key} to talk`}>
          {key}
        </Kbd>
      )}
      {divider}
      {inChannel && (
        <IconButton
          label={cameraOn ? "Turn camera off" : "Turn camera on"}
          title={`${cameraOn ? "Turn camera off" : "Turn camera on"} (${keys.camera})`}
          size="lg"
          tone={cameraOn ? "solid" : "plain"}
          aria-pressed={cameraOn}
          onClick={() => toggleCamera(v)}
        >
          {cameraOn ? <Camera size={18} aria-hidden /> : <CameraOff size={18} aria-hidden />}
        </IconButton>
      )}
      {inChannel && <ShareButton view={v} slim={slim} />}
      <IconButton label="Compact window" title={`Compact window (${keys.compact})`} size="lg" onClick={() => transport.compactMode(true)}>
        <PictureInPicture2 size={18} aria-hidden />
      </IconButton>
      <IconButton label="Settings" title={`Settings (${keys.settings})`} size="lg" onClick={onOpenSettings}>
        <Settings size={18} aria-hidden />
      </IconButton>
      {inChannel && (
        <>
          {divider}
          <IconButton label="Leave channel" title={`Leave channel (${keys.leave})`} size="lg" tone="danger" onClick={() => dispatch({ type: "leave" })}>
            <LogOut size={18} aria-hidden />
          </IconButton>
        </>
      )}
    </Card>
  );
}
