import { expect, test, vi } from "vitest";
import { UNHEARD_QUIET_MS, VideoHub } from "./hub";
import { buildFrame } from "./frame";

function setUp() {
  let deliver: ((m: ArrayBuffer) => void) | null = null;
  let accept: (ok: boolean) => void = () => {};
  const transport = {
    onVideoFrame: vi.fn((cb: (m: ArrayBuffer) => void) => {
      deliver = cb;
      return new Promise<boolean>((r) => (accept = r));
    }),
    videoCameras: vi.fn(),
  };
  const hub = new VideoHub(transport);
  return { hub, transport, send: (m: ArrayBuffer) => deliver!(m), accept: (ok: boolean) => accept(ok) };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

test("camera subscriptions are counted: the list goes out only when a user comes in or goes out", () => {
  const { hub, transport } = setUp();
  const a1 = hub.subscribeCamera(5);
  const a2 = hub.subscribeCamera(5);
  const b = hub.subscribeCamera(9);
  expect(transport.videoCameras.mock.calls).toEqual([[[5]], [[5, 9]]]);
  a1();
  a1(); // a release acts once
  expect(transport.videoCameras).toHaveBeenCalledTimes(2);
  a2();
  expect(transport.videoCameras.mock.calls.at(-1)).toEqual([[9]]);
  b();
  expect(transport.videoCameras.mock.calls.at(-1)).toEqual([[]]);
  // Users come back in at the end of the list.
  hub.subscribeCamera(9);
  hub.subscribeCamera(5);
  expect(transport.videoCameras.mock.calls.at(-1)).toEqual([[9, 5]]);
});

test("the channel opens once, and an accepted channel hears the subscriptions made before it", async () => {
  const { hub, transport, accept } = setUp();
  hub.subscribeCamera(3);
  hub.addFrameListener(() => true);
  expect(transport.onVideoFrame).toHaveBeenCalledTimes(1);
  accept(true);
  await flush();
  expect(transport.videoCameras.mock.calls).toEqual([[[3]], [[3]]]);
});

test("a refused channel sends no list again", async () => {
  const { hub, transport, accept } = setUp();
  hub.subscribeCamera(3);
  accept(false);
  await flush();
  expect(transport.videoCameras).toHaveBeenCalledTimes(1);
  expect(hub.channelAccepted).toBe(false);
});

test("parsed frames reach every listener until it is removed; malformed ones reach none", () => {
  const { hub, send } = setUp();
  const a: number[] = [];
  const b: number[] = [];
  const stopA = hub.addFrameListener((f) => a.push(f.user) > 0);
  hub.addFrameListener((f) => b.push(f.user) > 0);
  send(buildFrame({ user: 4, timestamp: 0, keyframe: false, stream: "camera", data: new Uint8Array(2) }));
  send(new ArrayBuffer(11));
  stopA();
  send(buildFrame({ user: 6, timestamp: 0, keyframe: false, stream: "screen", data: new Uint8Array(2) }));
  expect(a).toEqual([4]);
  expect(b).toEqual([4, 6]);
});

test("frames no listener takes are counted per stream and logged once the stream has been quiet a second", () => {
  vi.useFakeTimers();
  const info = vi.spyOn(console, "info").mockImplementation(() => {});
  try {
    const { hub, send } = setUp();
    const frame = (stream: "screen" | "camera", user: number) =>
      send(buildFrame({ user, timestamp: 0, keyframe: false, stream, data: new Uint8Array(1) }));
    const logged = () => info.mock.calls.map((c) => String(c[0]));
    // Before the screen's tile listens: two frames; the camera's one is taken by its tile.
    hub.addFrameListener((f) => f.stream === "camera");
    frame("screen", 4);
    vi.advanceTimersByTime(UNHEARD_QUIET_MS - 1);
    frame("screen", 4);
    frame("camera", 4);
    const stop = hub.addFrameListener((f) => f.stream === "screen" && f.user === 4);
    frame("screen", 4);
    frame("screen", 7); // another sharer's screen has no tile
    vi.advanceTimersByTime(UNHEARD_QUIET_MS - 1);
    expect(logged()).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(logged()).toEqual(["video screen of 4: 2 frames reached no tile", "video screen of 7: 1 frame reached no tile"]);
    // After the tile closed the count starts again.
    stop();
    frame("screen", 4);
    vi.advanceTimersByTime(UNHEARD_QUIET_MS);
    expect(logged().at(-1)).toBe("video screen of 4: 1 frame reached no tile");
    expect(logged()).toHaveLength(3);
  } finally {
    info.mockRestore();
    vi.useRealTimers();
  }
});
