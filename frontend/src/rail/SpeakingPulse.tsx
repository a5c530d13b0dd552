// The soft halo that pulses behind a voice channel's icon while someone in it speaks. Its opacity is
// written from the levels ticker instead of by a CSS animation, which would ask the page for a picture on
// every display frame (60 a second); it runs in the frame after the meters' pass while they move, since
// the rail lies far from the call's meters.
import { useLayoutEffect, useRef } from "react";
import { cx } from "../kit";
import { cubicBezier } from "../kit/bezier";
import { liveColor } from "../people/meterCanvas";
import { useNativeMeter } from "../people/useNativeMeter";
import { useLevelTicker } from "../store/store";

/** The pulse's period in seconds: from full to half opacity and back. */
export const PULSE_PERIOD_S = 2;

/** cubic-bezier(0.4, 0, 0.6, 1) at progress `p` (0..1): the ease of each half of the pulse. */
export const pulseEase = cubicBezier(0.4, 0, 0.6, 1);

/** The halo's opacity `phase` seconds into pulsing: 1, easing to 0.5 at half the period and back. */
export function pulseOpacity(phase: number): number {
  const half = PULSE_PERIOD_S / 2;
  const t = ((phase % PULSE_PERIOD_S) + PULSE_PERIOD_S) % PULSE_PERIOD_S;
  return t < half ? 1 - 0.5 * pulseEase(t / half) : 0.5 + 0.5 * pulseEase(t / half - 1);
}

/** The halo: pulses while `speaking`, fades out when it ends. */
export function SpeakingPulse({ speaking }: { speaking: boolean }) {
  const el = useRef<HTMLSpanElement>(null);
  const phase = useRef(0);
  const shown = useRef<number | null>(null);
  const live = useRef(speaking);
  live.current = speaking;
  // The halo lies behind the element after it (the channel's icon), whose shape the shell leaves out.
  const native = useNativeMeter(
    el,
    () => ({ kind: "halo", user: null, live: liveColor(), pulsing: speaking, hole: el.current?.nextElementSibling }),
    String(speaking),
  );
  // Read by the ticker's callback, which may still run once between the switch and its removal.
  const shellDraws = useRef(native);
  shellDraws.current = native;
  useLayoutEffect(() => {
    const span = el.current;
    if (!span) return;
    // The shell draws the halo: the page's own stays hidden without a fade; taken back, the class and
    // the ticker show it again.
    span.style.transition = native ? "none" : "";
    span.style.opacity = native ? "0" : "";
    shown.current = null;
  }, [native]);
  useLevelTicker((dt) => {
    if (shellDraws.current) return false;
    const span = el.current;
    if (!live.current) {
      // Hands the opacity back to the class, whose transition fades the halo out.
      if (span && shown.current !== null) {
        span.style.transition = "";
        span.style.opacity = "";
      }
      shown.current = null;
      phase.current = 0;
      return false;
    }
    phase.current += dt;
    const opacity = Math.round(pulseOpacity(phase.current) * 1000) / 1000;
    if (span && opacity !== shown.current) {
      span.style.transition = "none";
      span.style.opacity = String(opacity);
      shown.current = opacity;
    }
    return true;
  }, true, "apart", native);
  return (
    <span
      ref={el}
      aria-hidden
      data-pulse
      className={cx("absolute -inset-1 rounded-full bg-live/25 transition-opacity duration-(--duration-slow)", speaking ? "opacity-100" : "opacity-0")}
    />
  );
}
