import { expect, test } from "vitest";
import { NO_DECODER_NOTE, cameraNote, nativeVideoInUse, tileWatched, videoShown } from "./rules";

const user = (c: Partial<{ camera: "sd" | "hd" | null; isMe: boolean; cameraHidden: boolean; cameraPaused: boolean }>) => ({
  camera: "sd" as "sd" | "hd" | null,
  isMe: false,
  cameraHidden: false,
  cameraPaused: false,
  ...c,
});

test.each([
  ["another user's camera", user({}), true, true],
  ["no decoder on the platform", user({}), false, false],
  ["camera off", user({ camera: null }), true, false],
  ["hidden by the user", user({ cameraHidden: true }), true, false],
  ["paused by the server", user({ cameraPaused: true }), true, false],
  ["the own camera, whatever the flags", user({ isMe: true, cameraHidden: true, cameraPaused: true }), true, true],
])("picture shown: %s", (_, u, decoder, want) => {
  expect(videoShown(u, decoder)).toBe(want);
});

test.each([
  ["paused wins over hidden", user({ cameraPaused: true, cameraHidden: true }), "Video paused (server upload full)"],
  ["hidden", user({ cameraHidden: true }), "Video hidden"],
  ["hidden while the camera is off", user({ camera: null, cameraHidden: true }), "Video hidden"],
  ["neither: no decoder", user({}), NO_DECODER_NOTE],
  ["camera off", user({ camera: null }), null],
])("camera note: %s", (_, u, want) => {
  expect(cameraNote(u)).toBe(want);
});

test.each([
  [true, true, "shell", "main", null, "software", true],
  [true, true, "shell", "screen", null, "software", true],
  [true, true, "shell", "compact", null, "software", false],
  [true, true, "mock", "main", null, "gpu", false],
  [true, false, "shell", "main", null, "gpu", false],
  [false, true, "shell", "main", null, "gpu", false],
  [true, true, "shell", "main", 4, "software", false],
  [true, true, "shell", "screen", 4, "software", false],
  [true, true, "shell", "main", 4, "gpu", true],
  [true, true, "shell", "compact", 4, "gpu", false],
] as const)("native video with nativeVideo %s, supported %s, transport %s, page %s, watching %s, drawing %s: %s", (on, supported, kind, role, watching, drawing, want) => {
  expect(nativeVideoInUse({ nativeVideo: on, nativeVideoSupported: supported, watching }, kind === "shell", role, drawing === "software")).toBe(want);
});

test.each([
  ["main, no compact window", "main", false, false, true],
  ["main beside a compact window the mini logic opened", "main", true, false, true],
  ["main hidden for a compact window the user opened", "main", true, true, false],
  ["the compact page itself", "compact", true, false, true],
  ["the screen page while the compact window is open", "screen", true, false, true],
] as const)("tile watched: %s", (_, role, compactOpen, hidden, want) => {
  expect(tileWatched(role, compactOpen, hidden)).toBe(want);
});
