// The View the demo starts from: an empty View (nothing connected) with the demo's own settings.
import type { Levels, View } from "../store/view";

/** The address of the demo's simulated server. */
export const DEMO_SERVER = "100.96.14.2:47000";
/** The user name the demo fills in. */
export const DEMO_NAME = "Tavrin";

/** A View with nothing in it: not connected, every list empty, every flag off. */
export function emptyView(): View {
  return {
    version: "",
    screen: "connect",
    conn: { kind: "idle", attempt: null, retryInSecs: null },
    stale: false,
    autoConnecting: false,
    error: null,
    settingsKept: null,
    me: null,
    server: "",
    name: "",
    token: "",
    serverName: "",
    invite: null,
    avatar: 0,
    avatarPhoto: "",
    photos: false,
    photoBusy: false,
    photoError: null,
    channels: [],
    users: [],
    mePerson: null,
    people: [],
    channel: null,
    muted: false,
    deafened: false,
    pttHeld: false,
    sending: false,
    transmit: "voiceActivity",
    vadThresholdDb: -45,
    vadMinDb: -70,
    vadMaxDb: -10,
    ns: "off",
    attenDb: 100,
    attenMinDb: 6,
    attenMaxDb: 100,
    nsUnavailable: [],
    maxGain: 2,
    inputDevice: null,
    outputDevice: null,
    inputs: [],
    outputs: [],
    chat: [],
    openText: null,
    typing: [],
    chatTarget: null,
    chatSeq: 0,
    chatEpoch: 0,
    chatReady: false,
    callChatUnseen: 0,
    chatDivider: null,
    chatMore: false,
    chatLoadingOlder: false,
    chatNewer: false,
    chatLoadingNewer: false,
    chatReplying: null,
    chatEditing: null,
    chatJump: { seq: 0, id: 0 },
    chatJumpMissed: 0,
    search: null,
    pins: null,
    chatMaxChars: 2000,
    uploads: [],
    downloads: [],
    fileMaxBytes: 26_214_400,
    filesPerMessage: 5,
    previewMaxBytes: 8_388_608,
    stats: null,
    mic: "closed",
    test: {
      phase: "idle",
      recordSecs: 10,
      progress: 0,
      levelDb: -100,
      labels: [],
      best: null,
      robotic: [],
      playing: null,
      modes: [],
      winner: null,
      saved: null,
      error: null,
    },
    share: { state: "off", fps: null, error: null },
    watching: null,
    watchError: null,
    camera: { state: "off", device: null, quality: null, error: null, cameras: null, permission: null },
    menuBar: false,
    miniWindow: false,
    echoCancellation: false,
    micTest: false,
    micTestHear: false,
    nativeVideo: false,
    nativeVideoSupported: false,
    sounds: false,
    soundVolume: 0,
    notifications: { desktop: false, showText: false, dockBadge: false, paused: false, pausedUntil: null },
    pttKey: null,
    pttKeyActive: false,
    pttKeyError: null,
  };
}

/** Levels with nothing heard: the three dB values at -100, not transmitting, no speakers. */
export function silentLevels(): Levels {
  return { preDb: -100, postDb: -100, postFrameDb: -100, transmitting: false, speakers: [] };
}

/** The suppressors of a build without the model files, as the native side names them. */
export const DEMO_NS_MISSING: View["nsUnavailable"] = [
  { mode: "light", reason: "the RNNoise model (rnnoise/std.rnnn) was not built into this program" },
  { mode: "strong", reason: "the DeepFilterNet3 model (deepfilternet3/) was not built into this program" },
];

/** Where the demo says an unreadable settings file was put aside (`corrupt`). */
export const DEMO_SETTINGS_KEPT = "/home/tavrin/.config/dovrin/settings.json.corrupt";

/** The demo's first View; with the `fresh` parameter the server and name are left empty, with
 * `nomodels` the build lacks both suppressors, with `corrupt` the settings file could not be read. */
export function initialDemoView(params: URLSearchParams): View {
  const fresh = params.has("fresh") || params.has("corrupt");
  const nomic = params.has("nomic");
  return {
    ...emptyView(),
    settingsKept: params.has("corrupt") ? DEMO_SETTINGS_KEPT : null,
    nsUnavailable: params.has("nomodels") ? DEMO_NS_MISSING : [],
    version: "0.1.0",
    screen: "connect",
    server: fresh ? "" : DEMO_SERVER,
    name: fresh ? "" : DEMO_NAME,
    avatar: 1,
    transmit: "voiceActivity",
    vadThresholdDb: -45,
    ns: "strong",
    attenDb: 100,
    maxGain: 2,
    inputs: nomic ? [] : ["Built-in Audio Analog Stereo", "USB Headset Mono", "USB Microphone Analog Stereo"],
    outputs: ["Built-in Audio Analog Stereo", "USB Headset Analog Stereo", "Built-in Audio Digital Stereo (HDMI)"],
    chatReady: true,
    menuBar: true,
    miniWindow: false,
    echoCancellation: true,
    mic: "closed",
    nativeVideo: false,
    nativeVideoSupported: false,
    sounds: true,
    soundVolume: 0.6,
    notifications: { desktop: true, showText: true, dockBadge: true, paused: false, pausedUntil: null },
  };
}
