// The page's one video hub and one native tile table, made on first use over the installed transport.
import { transport } from "../bridge";
import { VideoHub } from "./hub";
import { NativeTiles, pageBackground } from "./native";

let hub: VideoHub | null = null;
let tiles: NativeTiles | null = null;

/** This page's video channel and camera subscriptions. */
export function videoHub(): VideoHub {
  return (hub ??= new VideoHub(transport));
}

/** This page's native tiles and their layout sender. */
export function nativeTiles(): NativeTiles {
  return (tiles ??= new NativeTiles({
    send: (layout) => transport.nativeVideoLayout(layout),
    onNote: (cb) => transport.onNativeVideo(cb),
    now: () => performance.now(),
    frame: (cb) => void requestAnimationFrame(cb),
    later: (cb, ms) => void setTimeout(cb, ms),
    background: () => pageBackground(document),
    doc: document,
  }));
}
