import { expect, test, vi } from "vitest";
import { VideoHub } from "./hub";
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
  hub.addFrameListener(() => {});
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
  const stopA = hub.addFrameListener((f) => a.push(f.user));
  hub.addFrameListener((f) => b.push(f.user));
  send(buildFrame({ user: 4, timestamp: 0, keyframe: false, stream: "camera", data: new Uint8Array(2) }));
  send(new ArrayBuffer(11));
  stopA();
  send(buildFrame({ user: 6, timestamp: 0, keyframe: false, stream: "screen", data: new Uint8Array(2) }));
  expect(a).toEqual([4]);
  expect(b).toEqual([4, 6]);
});
