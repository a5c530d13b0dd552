// One person's camera picture: decoded in the page on a canvas, or drawn by the shell in a layer
// under the page, whose place the tile reports. Only a visible tile decodes or asks for anything.
import { useEffect, useRef, useState, type CSSProperties } from "react";
import { transport } from "../bridge";
import { ROLE } from "../app/role";
import { cx } from "../kit";
import { dispatch, useView } from "../store/store";
import type { UserView } from "../store/view";
import { WebDecoder } from "./decoder";
import { nativeTiles, videoHub } from "./page";
import { measurePlace } from "./place";
import { nativeVideoInUse, tileWatched } from "./rules";
import { Spinner } from "./Spinner";
import { useCompactOpen } from "./useCompactOpen";
import { useFullscreen } from "./useFullscreen";
import { useInView } from "./useInView";
import { usePageHidden } from "./usePageHidden";

export interface CameraTileProps {
  user: Pick<UserView, "id" | "name" | "isMe" | "camera">;
  talking: boolean;
  style?: CSSProperties;
  /** Covers the parent instead of being a 16:9 box of its own. */
  fill?: boolean;
  fit?: "cover" | "contain";
  offscreen?: boolean;
}

export function CameraTile({ user, talking, style, fill = false, fit = "cover", offscreen = false }: CameraTileProps) {
  const view = useView();
  const box = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const inView = useInView(box);
  const compactOpen = useCompactOpen();
  const fullscreen = useFullscreen();
  const pageHidden = usePageHidden();
  const [shown, setShown] = useState(false);
  const [fallback, setFallback] = useState(false);
  const visible = inView && !offscreen && tileWatched(ROLE, compactOpen, pageHidden);
  const native = nativeVideoInUse(view, transport.can.nativeVideo, ROLE, transport.can.softwareDrawing) && !fallback && !fullscreen;
  const id = user.id;
  const mirror = user.isMe;

  // A native failure counts only for this user, camera and visibility.
  useEffect(() => setFallback(false), [id, user.camera, visible]);

  useEffect(() => {
    if (!visible || native || !canvas.current) return;
    const hub = videoHub();
    const release = hub.subscribeCamera(id);
    const decoder = new WebDecoder({
      label: `camera of ${id}`,
      canvas: canvas.current,
      onFirstPicture: () => setShown(true),
      requestKeyframe: () => dispatch({ type: "requestCameraKeyframe", userId: id }),
    });
    const stop = hub.addFrameListener((f) => {
      if (f.stream !== "camera" || f.user !== id) return false;
      decoder.push(f);
      return true;
    });
    return () => {
      stop();
      release();
      decoder.close();
      setShown(false);
    };
  }, [visible, native, id]);

  useEffect(() => {
    const el = box.current;
    if (!visible || !native || !el) return;
    dispatch({ type: "requestCameraKeyframe", userId: id });
    const tiles = nativeTiles();
    const unregister = tiles.register(
      id,
      el,
      () => measurePlace(el, id, fit, mirror),
      (ok) => (ok ? setShown(true) : setFallback(true)),
      () => dispatch({ type: "requestCameraKeyframe", userId: id }),
    );
    const resize = new ResizeObserver(() => tiles.schedule());
    resize.observe(el);
    return () => {
      resize.disconnect();
      unregister();
      setShown(false);
    };
  }, [visible, native, id, fit, mirror]);

  // Every drawing of a native tile may have moved it.
  useEffect(() => {
    if (visible && native) nativeTiles().schedule();
  });

  const label = `${user.name}'s camera`;
  return (
    <div
      ref={box}
      data-camera={id}
      data-path={native ? "native" : "web"}
      data-shown={shown || undefined}
      className={cx(
        "overflow-hidden",
        fill ? "absolute inset-0" : "relative aspect-video rounded-lg border-3 transition-colors duration-(--duration-base)",
        !fill && (talking ? "border-live" : "border-transparent"),
      )}
      style={native ? style : { background: "#000", ...style }}
    >
      {native ? (
        <div role="img" aria-label={label} className="absolute inset-0 bg-transparent" />
      ) : (
        <canvas
          ref={canvas}
          aria-label={label}
          role="img"
          className="absolute inset-0 h-full w-full"
          style={{ objectFit: fullscreen ? "contain" : fit, transform: mirror ? "scaleX(-1)" : undefined }}
        />
      )}
      {!shown && (
        <span className="absolute inset-0 flex items-center justify-center text-white/70">
          {/* Anything that moves over a native layer makes the view composite every frame. */}
          <Spinner still={native} />
        </span>
      )}
    </div>
  );
}
