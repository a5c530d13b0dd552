// The voice test dialog: the blind comparison of the noise-suppression modes, drawn only from the
// View's `test`. The recording disc and the playback of the waveforms are moved by the levels ticker,
// never by renders.
import { memo, useRef } from "react";
import { AnimatePresence, m } from "motion/react";
import { Bot, Check, Crown, Download, Eye, FlaskConical, Mic, Pause, Play, RotateCcw, X } from "lucide-react";
import { Alert, Button, Checkbox, Dialog, IconButton, IconTile, LiveDot, Pill, cx, durations, ease } from "../kit";
import { useWindowWidth } from "../people/useWindowWidth";
import { countRender } from "../settings/renders";
import { nsLabel } from "../store/display";
import { currentLevels, dbToLevel, makeSmoother } from "../store/levels";
import { thisDevice } from "../store/platform";
import { dispatch, useLevelTicker, useView } from "../store/store";
import type { TestView, View } from "../store/view";
import { STEPS, secondsLeft, stepOf, uncover, waveform } from "./rules";
import { voiceTestBlock } from "../settings/ns";

const close = () => dispatch({ type: "closeVoiceTest" });

function Steps({ phase, names }: { phase: TestView["phase"]; names: boolean }) {
  const at = stepOf(phase);
  return (
    <ol aria-label="Voice test steps" className="flex items-center gap-1.5">
      {STEPS.map((name, i) => {
        const n = i + 1;
        const passed = n < at;
        const current = n === at;
        return (
          <li key={name} aria-current={current ? "step" : undefined} data-step={n} className="flex items-center gap-1.5">
            {i > 0 && <span aria-hidden className={cx("h-px w-4", passed || current ? "bg-accent" : "bg-line")} />}
            <span
              className={cx(
                "flex size-6 items-center justify-center rounded-full border text-2xs font-semibold",
                passed ? "border-accent bg-accent text-on-accent" : current ? "border-accent text-fg" : "border-line text-faint",
              )}
            >
              {passed ? <Check size={12} strokeWidth={3} aria-hidden /> : n}
            </span>
            <span className={cx("text-xs", names ? "" : "sr-only", current ? "text-fg" : "text-faint")}>{name}</span>
          </li>
        );
      })}
    </ol>
  );
}

function RecordView({ test, blocked }: { test: TestView; blocked: string[] | null }) {
  const label = `Record ${test.recordSecs} seconds`;
  return (
    <div className="flex flex-col items-center gap-4 text-center">
      {blocked && (
        <Alert title="This build cannot run the voice test" className="max-w-[440px] text-left">
          {blocked.map((line) => (
            <p key={line}>{line}</p>
          ))}
        </Alert>
      )}
      <m.button
        type="button"
        aria-label={label}
        disabled={blocked !== null}
        onClick={() => blocked === null && dispatch({ type: "testRecord" })}
        whileHover={blocked ? undefined : { scale: 1.04 }}
        whileTap={blocked ? undefined : { scale: 0.96 }}
        className="relative flex size-[112px] items-center justify-center rounded-full bg-danger text-on-danger disabled:opacity-40"
      >
        {!blocked && (
          <m.span
            aria-hidden
            className="absolute inset-0 rounded-full border-2 border-danger"
            animate={{ scale: [1, 1.25], opacity: [0.7, 0] }}
            transition={{ duration: 1.6, repeat: Infinity, ease: "easeOut" }}
          />
        )}
        <Mic size={40} aria-hidden />
      </m.button>
      <h3 className="text-lg font-semibold">{label}</h3>
      <p className="max-w-[440px] text-sm text-muted">
        Talk like you normally would — type a little, let the room be itself. We'll run it through every mode and play the versions back unlabeled.
      </p>
      <p className="text-xs text-faint">The recording stays on {thisDevice} and is never sent.</p>
      {test.error && (
        <Alert tone="danger" className="max-w-[440px] text-left">
          {test.error}
        </Alert>
      )}
    </div>
  );
}

/** The disc inside the countdown: drawn once, scaled by the smoothed raw input level. */
const LevelDisc = memo(function LevelDisc() {
  countRender("LevelDisc");
  const disc = useRef<HTMLDivElement>(null);
  const smooth = useRef(makeSmoother()).current;
  useLevelTicker((dt) => {
    const v = smooth(dbToLevel(currentLevels.preDb), dt);
    if (disc.current) disc.current.style.transform = `scale(${0.75 + 0.6 * v})`;
    return smooth.moving;
  });
  return <div ref={disc} data-testid="level-disc" className="absolute size-[140px] rounded-full bg-danger opacity-15" style={{ transform: "scale(0.75)" }} />;
});

function RecordingView({ test }: { test: TestView }) {
  const r = 84;
  const length = 2 * Math.PI * r;
  const left = secondsLeft(test.recordSecs, test.progress);
  return (
    <div className="flex flex-col items-center gap-5">
      <div className="relative flex size-[200px] items-center justify-center">
        <svg viewBox="0 0 200 200" className="absolute inset-0 -rotate-90" aria-hidden>
          <circle cx="100" cy="100" r={r} fill="none" stroke="var(--color-line)" strokeWidth="6" />
          <circle cx="100" cy="100" r={r} fill="none" stroke="var(--color-danger)" strokeWidth="6" strokeLinecap="round" strokeDasharray={`${length * Math.min(1, Math.max(0, test.progress))} ${length}`} />
        </svg>
        <LevelDisc />
        <div className="relative flex flex-col items-center">
          <span aria-live="polite" className="text-4xl font-semibold tnum" data-testid="seconds-left">
            {left}
          </span>
          <span className="text-xs text-muted">seconds</span>
        </div>
      </div>
      <Pill tone="danger">
        <LiveDot tone="danger" />
        Recording — keep talking
      </Pill>
    </div>
  );
}

function ProcessingView({ test }: { test: TestView }) {
  const percent = Math.round(test.progress * 100);
  return (
    <div className="flex flex-col items-center gap-4 text-center">
      <div aria-hidden className="flex h-12 items-end gap-1.5">
        {Array.from({ length: 7 }, (_, i) => (
          <m.span
            key={i}
            className="w-2 rounded-full bg-accent"
            initial={{ height: "20%" }}
            animate={{ height: ["20%", "100%", "20%"] }}
            transition={{ duration: 1, delay: i * 0.1, repeat: Infinity, ease: "easeInOut" }}
          />
        ))}
      </div>
      <h3 className="text-lg font-semibold">Processing every mode…</h3>
      <p className="text-sm text-muted">Off, Light (RNNoise) and Strong (DeepFilterNet), shuffled.</p>
      <div className="h-1 w-64 overflow-hidden rounded-full bg-active">
        <m.div className="h-full bg-accent" animate={{ width: `${percent}%` }} transition={{ duration: 0.2, ease: "linear" }} />
      </div>
      <span className="text-xs text-muted tnum" data-testid="processing-percent">
        {percent}%
      </span>
    </div>
  );
}

/** A card's waveform: grey bars, and an accent copy uncovered from the left as the version plays. */
function Waveform({ index, playing, recordSecs }: { index: number; playing: boolean; recordSecs: number }) {
  const cover = useRef<HTMLDivElement>(null);
  const state = useRef({ shown: 0, playing, recordSecs });
  if (state.current.playing !== playing) state.current = { shown: 0, playing, recordSecs };
  state.current.recordSecs = recordSecs;
  useLevelTicker((dt) => {
    const s = state.current;
    s.shown = uncover(s.shown, s.playing, dt, s.recordSecs);
    if (cover.current) cover.current.style.clipPath = `inset(0 ${(1 - s.shown) * 100}% 0 0)`;
    return s.playing && s.shown < 1;
  });
  const bars = waveform(index);
  const draw = (tone: string) => (
    <div className="absolute inset-0 flex items-center gap-[2px]">
      {bars.map((h, n) => (
        <span key={n} className={cx("flex-1 rounded-full", tone)} style={{ height: `${h * 100}%` }} />
      ))}
    </div>
  );
  return (
    <div className="relative h-12" aria-hidden data-testid="waveform">
      {draw("bg-faint")}
      <div ref={cover} data-uncover className="absolute inset-0" style={{ clipPath: "inset(0 100% 0 0)" }}>
        {draw("bg-accent")}
      </div>
    </div>
  );
}

function Cards({ test }: { test: TestView }) {
  const revealed = test.phase === "revealed";
  return (
    <div className="flex flex-col gap-4">
      <div className="text-center">
        <h3 className="text-lg font-semibold">{revealed ? "Here's what you picked" : "Which one sounds best?"}</h3>
        <p className="text-sm text-muted">{revealed ? "Cards flipped to show the mode behind each label." : "Play each version, crown the best, flag any that sound robotic."}</p>
      </div>
      <div className="grid gap-3 sm:grid-cols-3">
        {test.labels.map((label, i) => {
          const best = test.best === i;
          const playing = test.playing === i;
          return (
            <m.div
              key={label}
              data-card={label}
              animate={{ rotateY: revealed ? 360 : 0 }}
              transition={{ duration: 0.8, delay: revealed ? 0.12 * i : 0, ease }}
              className={cx("relative flex flex-col gap-3 rounded-lg border bg-raised p-3", best ? "border-accent ring-1 ring-accent" : "border-line")}
            >
              {best && <Crown size={16} className="absolute top-3 right-3 text-accent" aria-label="Best" />}
              <div className="flex items-center gap-2">
                <span className="flex size-8 items-center justify-center rounded-md border border-line font-semibold">{label}</span>
                {revealed && test.modes[i] !== undefined && (
                  <m.span initial={{ opacity: 0, x: -8 }} animate={{ opacity: 1, x: 0 }} transition={{ delay: 0.5 + 0.12 * i, duration: durations.base }} className="text-sm font-semibold" data-mode>
                    {nsLabel(test.modes[i])}
                  </m.span>
                )}
              </div>
              <Waveform index={i} playing={playing} recordSecs={test.recordSecs} />
              <div className="flex flex-wrap items-center gap-2">
                <IconButton
                  label={playing ? `Stop ${label}` : `Play ${label}`}
                  tone={playing ? "solid" : "active"}
                  onClick={() => dispatch(playing ? { type: "testStop" } : { type: "testPlay", label: i })}
                >
                  {playing ? <Pause size={14} aria-hidden /> : <Play size={14} aria-hidden />}
                </IconButton>
                <Button size="sm" variant={best ? "primary" : "outline"} aria-pressed={best} disabled={revealed} className={cx(best && "disabled:opacity-100")} onClick={() => dispatch({ type: "testSetBest", label: i })}>
                  {best ? "Best" : "Pick best"}
                </Button>
              </div>
              <Checkbox
                label={
                  <span className="inline-flex items-center gap-1 text-sm">
                    <Bot size={14} aria-hidden />
                    Sounds robotic
                  </span>
                }
                checked={test.robotic[i] ?? false}
                disabled={revealed}
                onChange={(on) => dispatch({ type: "testSetRobotic", label: i, on })}
              />
            </m.div>
          );
        })}
      </div>
    </div>
  );
}

function Footer({ view, wide }: { view: View; wide: boolean }) {
  const t = view.test;
  if (t.phase === "listening") {
    return (
      <>
        <Button variant="ghost" size="sm" icon={<RotateCcw size={14} aria-hidden />} onClick={() => dispatch({ type: "testRecord" })}>
          Record again
        </Button>
        <div className="flex items-center gap-3">
          {wide && <span className="text-xs text-muted">{t.best === null ? "Pick a best version to continue" : "Ready when you are"}</span>}
          <Button variant="primary" size="sm" icon={<Eye size={14} aria-hidden />} disabled={t.best === null} onClick={() => dispatch({ type: "testReveal" })}>
            Reveal
          </Button>
        </div>
      </>
    );
  }
  if (t.phase === "revealed") {
    const mode = t.winner === null ? "" : nsLabel(t.winner);
    const isDefault = t.winner !== null && view.ns === t.winner;
    return (
      <>
        <span className="min-w-0 flex-1 truncate text-xs text-muted" title={t.saved ?? undefined} data-testid="saved">
          {t.saved ? `Saved: ${t.saved}` : ""}
        </span>
        <div className="flex shrink-0 items-center gap-2">
          <Button size="sm" icon={<Download size={14} aria-hidden />} onClick={() => dispatch({ type: "testSaveWavs" })}>
            Save WAVs
          </Button>
          {t.winner !== null && (
            <Button
              variant="primary"
              size="sm"
              data-testid="winner"
              disabled={isDefault}
              icon={isDefault ? <Check size={14} aria-hidden /> : undefined}
              className="disabled:opacity-60"
              onClick={() => dispatch({ type: "testUseWinner" })}
            >
              {isDefault ? `${mode} is your default` : `Use ${mode} as my default`}
            </Button>
          )}
          <Button variant="ghost" size="sm" onClick={close}>
            Done
          </Button>
        </div>
      </>
    );
  }
  return (
    <>
      <span className="text-xs text-muted">While the test runs, your mic isn't sent to the channel.</span>
      <Button variant="ghost" size="sm" onClick={close}>
        Cancel
      </Button>
    </>
  );
}

export function VoiceTestDialog() {
  const view = useView();
  const t = view.test;
  const width = useWindowWidth();
  const body = t.phase === "recording" ? "recording" : t.phase === "processing" ? "processing" : t.phase === "listening" || t.phase === "revealed" ? "cards" : "record";
  return (
    <Dialog label="Voice test" onClose={close} className="flex w-full max-w-[720px] flex-col">
      <header className="flex h-[60px] shrink-0 items-center gap-3 border-b border-line px-4">
        <IconTile solid size={36}>
          <FlaskConical size={18} aria-hidden />
        </IconTile>
        <div className="min-w-0 flex-1">
          <h2 className="text-md leading-tight font-semibold">Voice test · Ses testi</h2>
          <p className="text-xs text-muted">Blind A/B/C test</p>
        </div>
        {width >= 768 && <Steps phase={t.phase} names={width >= 640} />}
        <IconButton label="Close voice test" onClick={close}>
          <X size={16} aria-hidden />
        </IconButton>
      </header>
      <div className="scroll-thin flex min-h-[400px] flex-1 items-center justify-center overflow-y-auto p-6" data-testid="voice-test-body" data-phase={t.phase}>
        <AnimatePresence mode="wait" initial={false}>
          <m.div key={body} className="w-full" initial={{ opacity: 0 }} animate={{ opacity: 1 }} exit={{ opacity: 0 }} transition={{ duration: durations.fast }}>
            {body === "record" && <RecordView test={t} blocked={voiceTestBlock(view)} />}
            {body === "recording" && <RecordingView test={t} />}
            {body === "processing" && <ProcessingView test={t} />}
            {body === "cards" && t.labels.length > 0 && <Cards test={t} />}
          </m.div>
        </AnimatePresence>
      </div>
      <footer className="flex min-h-[60px] shrink-0 items-center justify-between gap-3 border-t border-line px-4">
        <Footer view={view} wide={width >= 640} />
      </footer>
    </Dialog>
  );
}
