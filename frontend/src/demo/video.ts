// The demo's media side: screen sharing, watching, the own camera with its permission flow, and the
// synthetic streams that play others' cameras and the watched screen through the page's video path.
import type { CameraDeviceView, U32, UserView, View } from "../store/view";
import type { DemoHandlers, DemoServer } from "./server";
import { cameraPicture, drawScreen } from "./video-pictures";
import { startStream, type FrameSink, type SyntheticStream } from "./video-stream";

export const SHARE_ASKING_MS = 300;
export const SHARE_STARTING_MS = 500;
export const SHARE_ON_MS = 1000;
export const WATCH_START_MS = 400;
export const LIST_CAMERAS_MS = 120;
export const PERMISSION_MS = 300;
export const CAMERA_STARTING_MS = 150;
export const CAMERA_ON_MS = 600;
export const NOT_SHARING = "that share is not running in your channel";

export const DEMO_CAMERAS: CameraDeviceView[] = [
  { id: "builtin", name: "FaceTime HD Camera", builtIn: true },
  { id: "usb-1", name: "Logitech StreamCam", builtIn: false },
];

interface DemoVideo {
  sink: FrameSink | null;
  screen: { user: U32; stream: SyntheticStream } | null;
  cameras: Map<U32, SyntheticStream>;
  /** Raised by every share start and stop, camera on and off, and watch; older timers do nothing. */
  shareSeq: number;
  cameraSeq: number;
  watchSeq: number;
}

const videos = new WeakMap<DemoServer, DemoVideo>();

function videoOf(server: DemoServer): DemoVideo {
  let v = videos.get(server);
  if (!v) {
    v = { sink: null, screen: null, cameras: new Map(), shareSeq: 0, cameraSeq: 0, watchSeq: 0 };
    videos.set(server, v);
  }
  return v;
}

/** The users whose cameras stream in view `v`: everyone in the user's channel with a camera on, others only when neither hidden nor paused. */
export function streamingCameras(v: View, sinkPresent: boolean): U32[] {
  if (!sinkPresent || v.conn.kind !== "connected" || v.channel === null) return [];
  return v.users.filter((u) => u.channelId === v.channel && u.camera !== null && (u.isMe || (!u.cameraHidden && !u.cameraPaused))).map((u) => u.id);
}

/** Starts and stops camera streams so that exactly the wanted ones run. */
function followView(server: DemoServer): void {
  const video = videoOf(server);
  const wanted = new Set(streamingCameras(server.view, video.sink !== null));
  for (const [user, stream] of video.cameras) {
    if (wanted.has(user)) continue;
    stream.stop();
    video.cameras.delete(user);
  }
  for (const user of wanted) {
    if (video.cameras.has(user)) continue;
    video.cameras.set(
      user,
      startStream({ user, stream: "camera", width: 640, height: 360, fps: 24, bitrate: 600_000, draw: cameraPicture(user) }, () => video.sink),
    );
  }
}

function stopScreen(video: DemoVideo): void {
  video.screen?.stream.stop();
  video.screen = null;
}

/** Registers the page's frame sink; camera streams start at once for the current View. */
export function setFrameSink(server: DemoServer, sink: FrameSink): void {
  videoOf(server).sink = sink;
  followView(server);
}

/** Makes camera streams follow every change of the View. */
export function startVideo(server: DemoServer): void {
  server.onState(() => followView(server));
}

const ownChange = (v: View, change: Partial<UserView>) => v.users.map((u) => (u.isMe ? { ...u, ...change } : u));

export const videoHandlers: DemoHandlers = {
  startShare: (server, a) => {
    const v = server.view;
    if (v.channel === null || v.share.state !== "off") return;
    const video = videoOf(server);
    const seq = ++video.shareSeq;
    server.update({ share: { state: "picking", fps: a.fps, error: null } });
    const step = (ms: number, state: View["share"]["state"], last = false) =>
      server.after(ms, () => {
        if (video.shareSeq !== seq || server.view.share.state === "off") return;
        server.update((now) => ({ share: { ...now.share, state }, ...(last ? { users: ownChange(now, { sharing: a.fps }) } : {}) }));
      });
    step(SHARE_ASKING_MS, "asking");
    step(SHARE_STARTING_MS, "starting");
    step(SHARE_ON_MS, "on", true);
  },
  stopShare: (server) => {
    videoOf(server).shareSeq++;
    server.update((v) => ({ share: { state: "off", fps: null, error: null }, users: ownChange(v, { sharing: null }) }));
  },
  watch: (server, a) => {
    const video = videoOf(server);
    stopScreen(video);
    const seq = ++video.watchSeq;
    if (!server.view.users.some((u) => u.id === a.userId && u.sharing !== null)) {
      server.update({ watchError: NOT_SHARING });
      return;
    }
    server.update({ watching: a.userId, watchError: null });
    server.after(WATCH_START_MS, () => {
      if (video.watchSeq !== seq || server.view.watching !== a.userId || video.sink === null) return;
      const fps = server.view.users.find((u) => u.id === a.userId)?.sharing ?? 30;
      video.screen = {
        user: a.userId,
        stream: startStream({ user: a.userId, stream: "screen", width: 960, height: 540, fps, bitrate: 2_000_000, draw: drawScreen }, () => video.sink),
      };
    });
  },
  unwatch: (server) => {
    const video = videoOf(server);
    video.watchSeq++;
    stopScreen(video);
    server.update({ watching: null });
  },
  listCameras: (server) =>
    server.after(LIST_CAMERAS_MS, () =>
      server.update((v) => ({ camera: { ...v.camera, cameras: DEMO_CAMERAS, permission: v.camera.permission ?? "notDetermined" } })),
    ),
  requestCameraPermission: (server) =>
    server.after(PERMISSION_MS, () => server.update((v) => ({ camera: { ...v.camera, cameras: DEMO_CAMERAS, permission: "authorized" } }))),
  cameraOn: (server, a) => {
    const v = server.view;
    if (v.channel === null || v.camera.state !== "off") return;
    const video = videoOf(server);
    const seq = ++video.cameraSeq;
    server.update({ camera: { ...v.camera, state: "asking", device: a.device, quality: a.quality, error: null } });
    server.after(CAMERA_STARTING_MS, () => {
      if (video.cameraSeq !== seq || server.view.camera.state !== "asking") return;
      server.update((now) => ({ camera: { ...now.camera, state: "starting" }, users: ownChange(now, { camera: a.quality }) }));
    });
    server.after(CAMERA_ON_MS, () => {
      if (video.cameraSeq !== seq || server.view.camera.state !== "starting") return;
      server.update((now) => ({ camera: { ...now.camera, state: "on" } }));
    });
  },
  cameraOff: (server) => {
    videoOf(server).cameraSeq++;
    server.update((v) => ({ camera: { ...v.camera, state: "off", device: null, quality: null }, users: ownChange(v, { camera: null }) }));
  },
  hideCamera: (server, a) => server.update((v) => ({ users: v.users.map((u) => (u.id === a.userId ? { ...u, cameraHidden: true } : u)) })),
  showCamera: (server, a) => server.update((v) => ({ users: v.users.map((u) => (u.id === a.userId ? { ...u, cameraHidden: false } : u)) })),
  requestCameraKeyframe: (server, a) => videoOf(server).cameras.get(a.userId)?.requestKeyframe(),
};
