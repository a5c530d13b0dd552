// The input level meter: the raw and the processed level drawn by the levels ticker (never through
// React state), and in voice-activity mode the threshold handle, set by keys or by pressing and
// dragging on the strip.
import { memo, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import { currentLevels, makeSmoother } from "../store/levels";
import { useLevelTicker } from "../store/store";
import { cx } from "../kit";
import type { Action, Transmit } from "../store/view";
import { meterFraction, processedTone, thresholdAt } from "./audio";
import { countRender } from "./renders";

const TONE = { live: "var(--color-live)", warn: "var(--color-warn)", danger: "var(--color-danger)" } as const;

export interface InputLevelMeterProps {
  transmit: Transmit;
  thresholdDb: number;
  minDb: number;
  maxDb: number;
  /** The microphone display state is "off": both bars read 0. */
  off: boolean;
  dispatch(action: Action): void;
}

/** Drawn again only when its own inputs change: the levels move it without a render. */
export const InputLevelMeter = memo(function InputLevelMeter({ transmit, thresholdDb, minDb, maxDb, off, dispatch }: InputLevelMeterProps) {
  countRender("InputLevelMeter");
  const vad = transmit === "voiceActivity";
  // A dragged threshold shows at once and gives way when the View's value changes.
  const [drag, setDrag] = useState<{ value: number; base: number } | null>(null);
  const shown = drag && drag.base === thresholdDb ? drag.value : thresholdDb;
  const raw = useRef<HTMLDivElement>(null);
  const processed = useRef<HTMLDivElement>(null);
  const strip = useRef<HTMLDivElement>(null);
  const pressed = useRef<number | null>(null);
  const smoothRaw = useRef(makeSmoother()).current;
  const smoothProcessed = useRef(makeSmoother()).current;
  const live = useRef({ off, vad, shown });
  live.current = { off, vad, shown };

  useLevelTicker((dt) => {
    const { off: isOff, vad: isVad, shown: threshold } = live.current;
    const pre = isOff ? 0 : meterFraction(currentLevels.preDb);
    const postDb = currentLevels.postFrameDb;
    const post = isOff ? 0 : meterFraction(postDb);
    const a = smoothRaw(pre, dt);
    const b = smoothProcessed(post, dt);
    if (raw.current) raw.current.style.width = `${a * 100}%`;
    const p = processed.current;
    if (p) {
      p.style.width = `${b * 100}%`;
      p.style.backgroundColor = TONE[processedTone(postDb)];
      p.style.filter = isVad && postDb < threshold ? "grayscale(0.85) brightness(0.8)" : "";
    }
    return smoothRaw.moving || smoothProcessed.moving;
  });

  const send = (db: number, commit: boolean) => dispatch({ type: "setVadThreshold", db, commit });
  const fromPointer = (e: PointerEvent<HTMLDivElement>) => {
    const box = strip.current!.getBoundingClientRect();
    const value = thresholdAt(box.width > 0 ? (e.clientX - box.left) / box.width : 0, minDb, maxDb);
    pressed.current = value;
    setDrag({ value, base: thresholdDb });
    send(value, false);
  };
  const release = () => {
    if (pressed.current === null) return;
    const value = pressed.current;
    pressed.current = null;
    send(value, true);
  };
  const keys = (e: KeyboardEvent<HTMLDivElement>) => {
    const step = e.key === "ArrowRight" || e.key === "ArrowUp" ? 1 : e.key === "ArrowLeft" || e.key === "ArrowDown" ? -1 : 0;
    if (!step) return;
    e.preventDefault();
    const value = Math.min(maxDb, Math.max(minDb, Math.round(shown) + step));
    setDrag({ value, base: thresholdDb });
    send(value, true);
  };

  return (
    <div data-testid="input-meter">
      <div
        ref={strip}
        className={cx("relative flex h-9 touch-none items-center select-none", vad && "cursor-ew-resize")}
        onPointerDown={
          vad
            ? (e) => {
                e.currentTarget.setPointerCapture(e.pointerId);
                fromPointer(e);
              }
            : undefined
        }
        onPointerMove={vad ? (e) => pressed.current !== null && fromPointer(e) : undefined}
        onPointerUp={release}
        onPointerCancel={release}
        onLostPointerCapture={release}
      >
        <div className="relative h-3 w-full overflow-hidden rounded-full bg-active">
          <div ref={raw} data-meter="raw" className="absolute inset-y-0 left-0 rounded-full bg-line-strong" style={{ width: 0 }} />
          <div ref={processed} data-meter="processed" className="absolute inset-y-0 left-0 rounded-full bg-live" style={{ width: 0 }} />
        </div>
        {vad && (
          <div
            role="slider"
            tabIndex={0}
            aria-label="Voice activity threshold"
            aria-valuemin={minDb}
            aria-valuemax={maxDb}
            aria-valuenow={Math.round(shown)}
            aria-valuetext={`${Math.round(shown)} dBFS`}
            onKeyDown={keys}
            className="absolute inset-y-1 -ml-2 flex w-4 flex-col items-center rounded-sm outline-none focus-visible:ring-2 focus-visible:ring-accent"
            style={{ left: `${meterFraction(shown) * 100}%` }}
          >
            <span aria-hidden className="size-2 rotate-45 bg-fg" />
            <span aria-hidden className="w-0.5 flex-1 bg-fg" />
          </div>
        )}
      </div>
      <div className="mt-1 flex justify-between text-2xs text-faint tnum" aria-hidden>
        <span>-80 dB</span>
        <span>−40</span>
        <span>0 dB</span>
      </div>
    </div>
  );
});
