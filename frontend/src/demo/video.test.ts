import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { fakeClock } from "../test/demo-clock";
import { startDemoServer } from "./start";
import { DEMO_CAMERAS, NOT_SHARING, streamingCameras } from "./video";
import type { DemoServer } from "./server";

const demo = (query = "") => startDemoServer(new URLSearchParams(query), fakeClock());
/** A demo connected and in the Lobby with Quenra and Orsvik's cameras on and Halvo sharing. */
function inCall(query = ""): DemoServer {
  const s = demo(query);
  s.dispatch({ type: "connect", server: s.view.server, name: s.view.name, token: "" });
  vi.advanceTimersByTime(1100);
  return s;
}
const named = (s: DemoServer, name: string) => s.view.users.find((u) => u.name === name)!;

beforeEach(() => void vi.useFakeTimers());
afterEach(() => void vi.useRealTimers());

test("sharing: picking at once, then asking, starting and on at 300, 500 and 1000 ms; stopping ends it", () => {
  const s = inCall();
  s.dispatch({ type: "startShare", fps: 60 });
  const seen: string[] = [s.view.share.state];
  for (const ms of [299, 1, 199, 1, 499, 1]) {
    vi.advanceTimersByTime(ms);
    seen.push(s.view.share.state);
  }
  expect(seen).toEqual(["picking", "picking", "asking", "asking", "starting", "starting", "on"]);
  expect(s.view.share.fps).toBe(60);
  expect(s.view.users.find((u) => u.isMe)!.sharing).toBe(60);
  s.dispatch({ type: "stopShare" });
  expect(s.view.share).toEqual({ state: "off", fps: null, error: null });
  expect(s.view.users.find((u) => u.isMe)!.sharing).toBeNull();
});

test("a share stopped while starting does not come back on", () => {
  const s = inCall();
  s.dispatch({ type: "startShare", fps: 30 });
  vi.advanceTimersByTime(400);
  s.dispatch({ type: "stopShare" });
  vi.advanceTimersByTime(2000);
  expect(s.view.share.state).toBe("off");
  expect(s.view.users.find((u) => u.isMe)!.sharing).toBeNull();
});

test("watching someone who shares sets watching; someone who does not gives the error; unwatch clears", () => {
  const s = inCall();
  s.dispatch({ type: "watch", userId: named(s, "Quenra").id });
  expect([s.view.watching, s.view.watchError]).toEqual([null, NOT_SHARING]);
  const halvo = named(s, "Halvo").id;
  s.dispatch({ type: "watch", userId: halvo });
  expect([s.view.watching, s.view.watchError]).toEqual([halvo, null]);
  s.dispatch({ type: "unwatch" });
  expect(s.view.watching).toBeNull();
});

test("the camera list comes after 120 ms with the permission not asked yet; asking grants it after 300 ms", () => {
  const s = inCall();
  s.dispatch({ type: "listCameras" });
  vi.advanceTimersByTime(119);
  expect(s.view.camera.cameras).toBeNull();
  vi.advanceTimersByTime(1);
  expect(s.view.camera.cameras).toEqual(DEMO_CAMERAS);
  expect(s.view.camera.permission).toBe("notDetermined");
  s.dispatch({ type: "requestCameraPermission" });
  vi.advanceTimersByTime(300);
  expect(s.view.camera.permission).toBe("authorized");
  s.dispatch({ type: "listCameras" });
  vi.advanceTimersByTime(120);
  expect(s.view.camera.permission).toBe("authorized");
});

test("the camera turns on through asking (at once), starting (150 ms, own camera set) and on (600 ms)", () => {
  const s = inCall();
  s.dispatch({ type: "cameraOn", device: "usb-1", quality: "hd" });
  expect(s.view.camera).toMatchObject({ state: "asking", device: "usb-1", quality: "hd", error: null });
  vi.advanceTimersByTime(150);
  expect(s.view.camera.state).toBe("starting");
  expect(s.view.users.find((u) => u.isMe)!.camera).toBe("hd");
  vi.advanceTimersByTime(450);
  expect(s.view.camera.state).toBe("on");
  s.dispatch({ type: "cameraOff" });
  expect(s.view.camera).toMatchObject({ state: "off", device: null, quality: null });
  expect(s.view.users.find((u) => u.isMe)!.camera).toBeNull();
});

test("a camera turned on and off within 150 ms stays off, also when turned on again quickly", () => {
  const s = inCall();
  s.dispatch({ type: "cameraOn", device: "builtin", quality: "sd" });
  vi.advanceTimersByTime(100);
  s.dispatch({ type: "cameraOff" });
  vi.advanceTimersByTime(100);
  expect(s.view.camera.state).toBe("off");
  s.dispatch({ type: "cameraOn", device: "builtin", quality: "sd" });
  vi.advanceTimersByTime(100);
  // The first attempt's 600 ms mark passes here; only the second attempt's own timers count.
  vi.advanceTimersByTime(400);
  expect(s.view.camera.state).toBe("starting");
  vi.advanceTimersByTime(100);
  expect(s.view.camera.state).toBe("on");
});

test("streams run for the cameras of the user's channel: own always, others unless hidden or paused, only with a frame sink", () => {
  const s = inCall("campaused&cams=Quenra,Orsvik,Halvo");
  const ids = (...names: string[]) => names.map((n) => named(s, n).id);
  expect(streamingCameras(s.view, false)).toEqual([]);
  // Orsvik's video is paused in this scenario.
  const expected = ["Quenra", "Halvo"];
  expect(streamingCameras(s.view, true)).toEqual(ids(...expected));
  s.dispatch({ type: "hideCamera", userId: named(s, expected[0]).id });
  expect(streamingCameras(s.view, true)).toEqual(ids(...expected.slice(1)));
  s.dispatch({ type: "showCamera", userId: named(s, expected[0]).id });
  s.dispatch({ type: "cameraOn", device: "builtin", quality: "sd" });
  vi.advanceTimersByTime(150);
  expect(streamingCameras(s.view, true)).toContain(s.view.me);
});
