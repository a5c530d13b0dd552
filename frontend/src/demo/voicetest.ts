// The demo's voice test: recording for `recordSecs`, processing, three unlabeled samples to play,
// pick and flag, and the reveal with the winner.
import type { NsMode, TestView } from "../store/view";
import type { DemoHandlers, DemoServer } from "./server";
import { nsModeText } from "./audio";
import { TICK_MS } from "./voice";

export const RECORD_SECS = 10;
export const TALK_MS = 2000;
export const PLAY_MS = 4000;
export const SAVED_RESULT = "~/.config/dovrin/voice-tests/1763900000.json";
export const SAVED_WAVS = "WAVs in ~/.config/dovrin/voice-tests";
const MODES: NsMode[] = ["off", "light", "strong"];

/** A voice test that has not started. */
export function freshTest(): TestView {
  return { phase: "idle", recordSecs: RECORD_SECS, progress: 0, levelDb: -100, labels: [], best: null, robotic: [], playing: null, modes: [], winner: null, saved: null, error: null };
}

/** The demo's voice-test state beside the View. */
interface TestState {
  /** The modes behind the labels, in card order, chosen when processing ends. */
  order: NsMode[];
  /** Raised with every play, so that an older play's end does nothing. */
  play: number;
}

const states = new WeakMap<DemoServer, TestState>();
const stateOf = (server: DemoServer): TestState => {
  let s = states.get(server);
  if (!s) states.set(server, (s = { order: [], play: 0 }));
  return s;
};

function setTest(server: DemoServer, change: Partial<TestView>): void {
  server.update((v) => ({ test: { ...v.test, ...change } }));
}

/** The three modes in a random order. */
function shuffled(random: () => number): NsMode[] {
  const out = [...MODES];
  for (let i = out.length - 1; i > 0; i--) {
    const j = Math.floor(random() * (i + 1));
    [out[i], out[j]] = [out[j], out[i]];
  }
  return out;
}

/** One 33 ms step of a running test. */
export function tickTest(server: DemoServer): void {
  const t = server.view.test;
  if (t.phase === "recording") {
    const progress = Math.min(1, t.progress + 1 / (30 * t.recordSecs));
    if (progress < 1) return setTest(server, { progress, levelDb: server.levels.preDb });
    stateOf(server).order = shuffled(server.clock.random);
    setTest(server, { phase: "processing", progress: 0, levelDb: -100 });
  } else if (t.phase === "processing") {
    const progress = Math.min(1, t.progress + 1 / 75);
    if (progress < 1) return setTest(server, { progress });
    const pick = server.params.has("pick");
    setTest(server, {
      phase: "listening",
      progress: 1,
      labels: ["A", "B", "C"],
      best: pick ? 1 : null,
      playing: pick ? 1 : null,
      robotic: [pick, false, false],
    });
    if (pick) endPlayLater(server);
  }
}

function endPlayLater(server: DemoServer): void {
  const s = stateOf(server);
  const play = ++s.play;
  server.after(PLAY_MS, () => {
    if (s.play === play && server.view.test.playing !== null) setTest(server, { playing: null });
  });
}

const listening = (server: DemoServer) => server.view.test.phase === "listening";
const isCard = (server: DemoServer, i: number) => Number.isInteger(i) && i >= 0 && i < server.view.test.labels.length;

export const voiceTestHandlers: DemoHandlers = {
  openVoiceTest: (server) => server.update({ screen: "voiceTest", test: freshTest() }),
  closeVoiceTest: (server) => {
    stateOf(server).play++;
    server.update((v) => ({ screen: v.conn.kind === "idle" ? "connect" : "main", test: { ...v.test, playing: null } }));
  },
  testRecord: (server) => {
    const own = server.state.own;
    const now = server.elapsed();
    server.state.own = { talking: true, until: now + TALK_MS, phase: own?.phase ?? 0, base: -22 };
    stateOf(server).play++;
    server.update((v) => ({ test: { ...freshTest(), recordSecs: v.test.recordSecs, phase: "recording" } }));
  },
  testPlay: (server, a) => {
    const phase = server.view.test.phase;
    if ((phase !== "listening" && phase !== "revealed") || !isCard(server, a.label)) return;
    setTest(server, { playing: a.label });
    endPlayLater(server);
  },
  testStop: (server) => {
    stateOf(server).play++;
    setTest(server, { playing: null });
  },
  testSetBest: (server, a) => {
    if (listening(server) && isCard(server, a.label)) setTest(server, { best: a.label });
  },
  testSetRobotic: (server, a) => {
    if (!listening(server) || !isCard(server, a.label)) return;
    setTest(server, { robotic: server.view.test.robotic.map((r, i) => (i === a.label ? a.on : r)) });
  },
  testReveal: (server) => {
    const t = server.view.test;
    if (t.phase !== "listening" || t.best === null) return;
    const order = stateOf(server).order;
    stateOf(server).play++;
    setTest(server, {
      phase: "revealed",
      playing: null,
      modes: order.map((m) => nsModeText(m, server.view.attenDb)),
      // The bare name: the attenuation is not part of the winner.
      winner: order[t.best] ?? null,
      saved: SAVED_RESULT,
    });
  },
  testSaveWavs: (server) => {
    if (server.view.test.phase === "revealed") setTest(server, { saved: SAVED_WAVS });
  },
  testUseWinner: (server) => {
    const w = server.view.test.winner;
    if (w === "off" || w === "light" || w === "strong") server.dispatch({ type: "setNs", ns: w });
  },
};

/** Starts the test's ticks for the server's lifetime. */
export function startVoiceTest(server: DemoServer): void {
  server.every(TICK_MS, () => tickTest(server));
}
