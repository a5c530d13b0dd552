// This page's video channel: one binary channel per page, opened by the first frame listener or
// camera subscription, whose parsed frames go to every listener; and the counted camera
// subscriptions that tell the native side whose cameras this window shows.
import type { Transport } from "../bridge/transport";
import { parseFrame, type VideoFrameMessage } from "./frame";

export type FrameListener = (frame: VideoFrameMessage) => void;

type HubTransport = Pick<Transport, "onVideoFrame" | "videoCameras">;

export class VideoHub {
  private readonly listeners = new Set<FrameListener>();
  /** User id → how many tiles want that camera, in the order users were first added. */
  private readonly cameras = new Map<number, number>();
  private opened = false;
  private accepted = false;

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
    for (const l of [...this.listeners]) l(frame);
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
