// The Noise suppression section: a card per mode, the strong mode's maximum attenuation, and the
// way into the voice test.
import { useState } from "react";
import { AnimatePresence, m } from "motion/react";
import { Check, FlaskConical } from "lucide-react";
import { Alert, Badge, Button, ChoiceCard, Panel, Slider, collapse, cx, springs } from "../kit";
import type { NsMode } from "../store/view";
import type { SectionProps } from "./AudioSection";
import { nsCardReason, nsFallbackNote, nsShown, nsUnavailableReason } from "./ns";
import { Heading, Note } from "./parts";

export const NS_MODES: { id: NsMode; title: string; engine: string; latency: string; text: string; bars: number[] }[] = [
  { id: "off", title: "Off", engine: "No processing", latency: "no delay", text: "Your raw microphone. Best with a good mic in a quiet room.", bars: [0.9, 0.7, 0.95, 0.6, 0.85, 0.75, 0.9] },
  { id: "light", title: "Light", engine: "RNNoise", latency: "10 ms", text: "Removes steady hum and fans. Very light on CPU.", bars: [0.25, 0.7, 0.35, 0.9, 0.3, 0.65, 0.2] },
  { id: "strong", title: "Strong", engine: "DeepFilterNet 3", latency: "30 ms", text: "Removes keyboards, dogs and chatter. Studio-clean voice.", bars: [0.05, 0.75, 0.08, 0.95, 0.06, 0.6, 0.04] },
];

function Attenuation({ view, dispatch }: SectionProps) {
  const [drag, setDrag] = useState<{ value: number; base: number } | null>(null);
  const shown = drag && drag.base === view.attenDb ? drag.value : view.attenDb;
  return (
    <Panel className="flex flex-col gap-2 p-4">
      <Heading hint={<span className="tnum" data-testid="atten-value">{Math.round(shown)} dB</span>}>Strong: maximum attenuation</Heading>
      <Slider
        label="Maximum attenuation"
        min={view.attenMinDb}
        max={view.attenMaxDb}
        step={1}
        value={shown}
        onChange={(value) => setDrag({ value, base: view.attenDb })}
        onCommit={(db) => dispatch({ type: "setAtten", db })}
      />
      <Note>Lower keeps a little room tone, which can sound more natural.</Note>
    </Panel>
  );
}

export function NsSection(props: SectionProps) {
  const { view, dispatch } = props;
  const winner = view.test.winner;
  // A mode this build lacks never shows as chosen: the one that runs does.
  const shown = nsShown(view);
  const fallback = nsFallbackNote(view);
  return (
    <div className="flex flex-col gap-6">
      <div role="radiogroup" aria-label="Noise suppression" className="grid gap-3 sm:grid-cols-3">
        {NS_MODES.map((mode) => {
          const on = shown === mode.id;
          const missing = nsUnavailableReason(view, mode.id);
          return (
            <ChoiceCard
              key={mode.id}
              selected={on}
              role="radio"
              aria-checked={on}
              aria-disabled={missing !== null || undefined}
              data-ns={mode.id}
              data-unavailable={missing !== null || undefined}
              onClick={() => missing === null && dispatch({ type: "setNs", ns: mode.id })}
              className={cx("relative flex flex-col gap-2 transition-transform", missing === null ? "hover:-translate-y-0.5" : "cursor-not-allowed")}
            >
              {on && (
                <m.span layoutId="settings-ns-tick" transition={springs.marker} className="absolute top-2 right-2 flex size-5 items-center justify-center rounded-full bg-accent text-on-accent">
                  <Check size={12} strokeWidth={3} aria-hidden />
                </m.span>
              )}
              <span aria-hidden className="flex h-8 items-end gap-1">
                {mode.bars.map((h, i) => (
                  <span key={i} className={cx("w-1.5 rounded-full", on ? "bg-accent" : "bg-faint opacity-50")} style={{ height: `${h * 100}%` }} />
                ))}
              </span>
              <span className="flex items-center gap-2 font-semibold">
                {mode.title}
                {mode.id === "strong" && <Badge tone="ink">Recommended</Badge>}
              </span>
              <span className="text-xs text-faint">
                {mode.engine} · {mode.latency}
              </span>
              <span className={cx("text-xs text-muted", missing !== null && "opacity-60")}>{mode.text}</span>
              {missing !== null && <span className="text-xs text-warn">{nsCardReason(missing)}</span>}
            </ChoiceCard>
          );
        })}
      </div>
      {fallback && <Alert>{fallback}</Alert>}
      <AnimatePresence initial={false}>
        {shown === "strong" && (
          <m.div key="atten" {...collapse} className="overflow-hidden">
            <Attenuation {...props} />
          </m.div>
        )}
      </AnimatePresence>
      <Panel className="flex items-center justify-between gap-4 p-4">
        <div className="flex flex-col gap-1">
          <p className="text-sm" data-testid="ns-winner">
            {winner ? (
              <>
                Your blind test picked: <b>{winner.charAt(0).toUpperCase() + winner.slice(1)}</b>
              </>
            ) : (
              "Not sure? Let your ears decide."
            )}
          </p>
          <Note>Record {view.test.recordSecs} s, then pick the best of three unlabeled versions.</Note>
        </div>
        <Button variant="primary" size="sm" icon={<FlaskConical size={14} aria-hidden />} onClick={() => dispatch({ type: "openVoiceTest" })}>
          Voice test
        </Button>
      </Panel>
    </div>
  );
}
