// The Audio section: devices, echo cancellation, the transmit mode with its key recorder, the input
// meter, the microphone test, the silent-microphone warning and the sound effects.
import { useEffect, useRef, useState } from "react";
import { AnimatePresence, m } from "motion/react";
import { Mic, RefreshCw } from "lucide-react";
import { Alert, Button, Checkbox, SelectField, Slider, collapse, cx } from "../kit";
import { pttKeyLabel } from "../keys/accelerator";
import { micDisplayState } from "../people/rules";
import { currentLevels } from "../store/levels";
import type { Action, View } from "../store/view";
import { DEFAULT_DEVICE, SILENCE_LOOK_MS, deviceHelp, deviceOptions, echoNote, lookAtSilence, micInUse, micTestBlock } from "./audio";
import { InputLevelMeter } from "./InputLevelMeter";
import { PttKeyRecorder } from "./PttKeyRecorder";
import { TransmitControl } from "./TransmitControl";
import { Heading, Note } from "./parts";

export interface SectionProps {
  view: View;
  isMac: boolean;
  dispatch(action: Action): void;
}

/** Whether to show the silent-microphone warning: looks at the input level every 500 ms. */
function useSilentMic(view: View): boolean {
  const inUse = micInUse(view);
  const live = useRef(inUse);
  live.current = inUse;
  const [warn, setWarn] = useState(false);
  useEffect(() => {
    let since: number | null = null;
    const id = setInterval(() => {
      const r = lookAtSilence(since, live.current, currentLevels.preDb, performance.now());
      since = r.since;
      setWarn(r.warn);
    }, SILENCE_LOOK_MS);
    return () => clearInterval(id);
  }, []);
  return warn;
}

function Devices({ view, dispatch }: SectionProps) {
  const select = (kind: "input" | "output") => {
    const list = kind === "input" ? view.inputs : view.outputs;
    const chosen = kind === "input" ? view.inputDevice : view.outputDevice;
    return (
      <SelectField
        label={kind === "input" ? "Microphone" : "Speakers / headphones"}
        value={chosen ?? DEFAULT_DEVICE}
        options={deviceOptions(list, chosen)}
        help={deviceHelp(kind, list, chosen)}
        helpTone="warn"
        onChange={(value) => dispatch({ type: kind === "input" ? "setInputDevice" : "setOutputDevice", device: value === DEFAULT_DEVICE ? null : value })}
      />
    );
  };
  const echo = echoNote(view);
  return (
    <div className="flex flex-col gap-3">
      <div className="grid gap-3 sm:grid-cols-2">
        {select("input")}
        {select("output")}
      </div>
      <div>
        <Button size="sm" variant="ghost" icon={<RefreshCw size={14} aria-hidden />} onClick={() => dispatch({ type: "refreshDevices" })}>
          Refresh devices
        </Button>
      </div>
      <div className="flex flex-col gap-1">
        <Checkbox label="Echo cancellation" checked={view.echoCancellation} onChange={(on) => dispatch({ type: "setEchoCancellation", on })} />
        <Note className={cx(echo.warn && "font-semibold text-warn")} testId="echo-note">
          {echo.text}
        </Note>
      </div>
    </div>
  );
}

function MicTest({ view, dispatch }: SectionProps) {
  const block = micTestBlock(view);
  return (
    <div className="flex flex-col gap-2">
      <div className="flex flex-wrap items-center gap-3">
        {view.micTest ? (
          <Button size="sm" variant="primary" onClick={() => dispatch({ type: "stopMicTest" })}>
            Stop test
          </Button>
        ) : (
          <Button size="sm" variant="outline" icon={<Mic size={14} aria-hidden />} disabled={block !== null} onClick={() => dispatch({ type: "startMicTest" })}>
            Test microphone
          </Button>
        )}
        {view.micTest && <Checkbox label="Hear myself" checked={view.micTestHear} onChange={(on) => dispatch({ type: "setMicTestHear", on })} />}
      </div>
      <Note testId="mic-test-note">
        {view.micTest
          ? "Say something: the bright bar is what the others would get, noise suppression included. Nothing is sent. Stops by itself after 30 seconds."
          : (block ?? "See your level as the others would get it, or run the voice test to compare noise suppression. Nothing is sent.")}
      </Note>
      {view.micTest && view.micTestHear && <Note className="font-semibold text-warn">Use headphones: speakers feed your voice back into the mic.</Note>}
    </div>
  );
}

function SoundEffects({ view, dispatch }: SectionProps) {
  const on = view.sounds !== false;
  const volume = view.soundVolume ?? 0.6;
  const [drag, setDrag] = useState<{ value: number; base: number } | null>(null);
  const shown = drag && drag.base === volume ? drag.value : volume;
  return (
    <div className="flex flex-col gap-2">
      <Checkbox label="Sound effects" checked={on} onChange={(v) => dispatch({ type: "setSounds", on: v })} />
      <Note>
        Short sounds when you join or leave a channel, someone joins or leaves yours, you mute, unmute, deafen or undeafen, and push-to-talk opens and closes.
      </Note>
      <AnimatePresence initial={false}>
        {on && (
          <m.div key="volume" {...collapse} className="overflow-hidden">
            <div className="flex flex-col gap-1.5 pt-2">
              <div className="flex items-baseline justify-between">
                <span className="text-sm font-medium">Sound volume</span>
                <span className="text-sm text-muted tnum" data-testid="sound-volume">
                  {Math.round(shown * 100)}%
                </span>
              </div>
              <Slider
                label="Sound effects volume"
                title="Let go to hear a sample"
                min={0}
                max={1}
                step={0.05}
                value={shown}
                onChange={(value) => {
                  setDrag({ value, base: volume });
                  dispatch({ type: "setSoundVolume", volume: value, commit: false });
                }}
                onCommit={(value) => dispatch({ type: "setSoundVolume", volume: value, commit: true })}
              />
              <Note>Let go to hear a sample.</Note>
            </div>
          </m.div>
        )}
      </AnimatePresence>
    </div>
  );
}

export function AudioSection(props: SectionProps) {
  const { view, isMac, dispatch } = props;
  const silent = useSilentMic(view);
  const micState = micDisplayState(view);
  const connected = view.conn.kind === "connected";
  const vad = view.transmit === "voiceActivity";

  // Leaving the section (or closing the dialog) ends a microphone test.
  const send = useRef(dispatch);
  send.current = dispatch;
  useEffect(() => () => send.current({ type: "stopMicTest" }), []);

  return (
    <div className="flex flex-col gap-6">
      <Devices {...props} />
      <section className="flex flex-col gap-2">
        <Heading>Transmit</Heading>
        <TransmitControl markerId="settings-transmit" value={view.transmit} keyLabel={pttKeyLabel(view.pttKey, isMac)} onChange={(mode) => dispatch({ type: "setTransmit", mode })} />
        <AnimatePresence initial={false}>
          {view.transmit === "pushToTalk" && (
            <m.div key="ptt" {...collapse} className="overflow-hidden">
              <div className="pt-2">
                <PttKeyRecorder compact view={view} isMac={isMac} dispatch={dispatch} />
              </div>
            </m.div>
          )}
        </AnimatePresence>
      </section>
      <section className="flex flex-col gap-2">
        <Heading
          hint={
            vad ? (
              <>
                Sends above <b data-testid="threshold-value">{Math.round(view.vadThresholdDb)}</b> dB
              </>
            ) : (
              "Switch to Voice activity to set a threshold"
            )
          }
        >
          Input level
        </Heading>
        <InputLevelMeter transmit={view.transmit} thresholdDb={view.vadThresholdDb} minDb={view.vadMinDb} maxDb={view.vadMaxDb} off={micState === "off"} dispatch={dispatch} />
        {micState === "off" && connected && <Note>The microphone is off outside a call. Test microphone to see your level.</Note>}
        <MicTest {...props} />
        <AnimatePresence initial={false}>
          {silent && (
            <m.div key="silent" {...collapse} className="overflow-hidden" data-testid="silent-mic">
              <Alert tone="warn" title="Dovrin hears nothing from your microphone">
                Check that it's plugged in and picked above, and that Dovrin may use it: {isMac ? "System Settings › Privacy & Security › Microphone" : "Settings › Privacy & security › Microphone"}.
              </Alert>
            </m.div>
          )}
        </AnimatePresence>
      </section>
      <SoundEffects {...props} />
    </div>
  );
}
