// This page's video channel: one binary channel per page, opened by the first frame listener or
// camera subscription, whose parsed frames go to every listener; and the counted camera
// subscriptions that tell the native side whose cameras this window shows. A frame that no listener
// takes as its own (it came before its tile's decoder listened, or after the tile closed) is counted
// per stream and user, and the count is logged once that stream has sent no such frame for a second:
// "video screen of 4: 3 frames reached no tile".
import type { Transport } from "../bridge/transport";
import { parseFrame, type VideoFrameMessage } from "./frame";

/** Gets every parsed frame of the window; answers true for a frame it took as its own. */
export type FrameListener = (frame: VideoFrameMessage) => boolean;

type HubTransport = Pick<Transport, "onVideoFrame" | "videoCameras">;

/** How long a stream's frames that reached no tile are gathered before their count is logged. */
export const UNHEARD_QUIET_MS = 1000;

/** Frames of one stream that reached no tile, and the timer that logs their count. */
interface Unheard {
  frames: number;
  timer: ReturnType<typeof setTimeout>;
}

export class VideoHub {
  private readonly listeners = new Set<FrameListener>();
  /** User id → how many tiles want that camera, in the order users were first added. */
  private readonly cameras = new Map<number, number>();
  private opened = false;
  private accepted = false;
  /** "screen of 4" → frames of that stream no listener took, not logged yet. */
  private readonly unheard = new Map<string, Unheard>();

  constructor(private readonly transport: HubTransport) {}

  /** Adds a listener for every parsed frame of this window; returns its removal. */
  addFrameListener(listener: FrameListener): () => void {
    this.open();
    const entry: FrameListener = (f) => listener(f);
    this.listeners.add(entry);
    return () => void this.listeners.delete(entry);
  }

  /**
   * Counts one more tile wanting `user`'s camera; the native side hears the whole list when a user
   * comes in or goes out. The returned release acts once.
   */
  subscribeCamera(user: number): () => void {
    this.open();
    const count = this.cameras.get(user) ?? 0;
    this.cameras.set(user, count + 1);
    if (count === 0) this.sendCameras();
    let released = false;
    return () => {
      if (released) return;
      released = true;
      const left = (this.cameras.get(user) ?? 1) - 1;
      if (left > 0) {
        this.cameras.set(user, left);
        return;
      }
      this.cameras.delete(user);
      this.sendCameras();
    };
  }

  /** The users whose cameras are wanted, in the order they were first added. */
  subscribedCameras(): number[] {
    return [...this.cameras.keys()];
  }

  /** Hands one channel message to every listener; malformed messages are dropped silently. */
  deliver(message: ArrayBuffer): void {
    const frame = parseFrame(message);
    if (!frame) return;
    let taken = false;
    for (const l of [...this.listeners]) taken = l(frame) || taken;
    if (!taken) this.countUnheard(`${frame.stream} of ${frame.user}`);
  }

  private countUnheard(key: string): void {
    const u = this.unheard.get(key);
    if (u) clearTimeout(u.timer);
    const frames = (u?.frames ?? 0) + 1;
    const timer = setTimeout(() => {
      this.unheard.delete(key);
      console.info(`video ${key}: ${frames} ${frames === 1 ? "frame" : "frames"} reached no tile`);
    }, UNHEARD_QUIET_MS);
    this.unheard.set(key, { frames, timer });
  }

  private open(): void {
    if (this.opened) return;
    this.opened = true;
    void this.transport.onVideoFrame((m) => this.deliver(m)).then((ok) => {
      this.accepted = ok;
      // Subscriptions made before the channel existed reach the native side now.
      if (ok && this.cameras.size > 0) this.sendCameras();
    });
  }

  private sendCameras(): void {
    this.transport.videoCameras(this.subscribedCameras());
  }

  /** Whether the native side accepted the channel. */
  get channelAccepted(): boolean {
    return this.accepted;
  }
}
