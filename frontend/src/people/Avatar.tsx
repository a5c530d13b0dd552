// The avatar: initials on a shade, one of four textures, or a photo, with live level rings drawn on a
// canvas from the levels ticker (never through React state).
import { memo, useLayoutEffect, useRef, useState } from "react";
import { avatarTexture } from "../assets/avatars";
import { avatarShade, initials } from "../store/display";
import { levelOf, makeSmoother, type Lane } from "../store/levels";
import { useLevelTicker, useUserSpeaking } from "../store/store";
import type { UserView } from "../store/view";
import { cx } from "../kit";
import { steppedFade } from "../kit/sharedFadeClock";
import { clearedContext, colorGeneration, drawBorderBox, liveColor } from "./meterCanvas";
import { useNativeMeter } from "./useNativeMeter";

export type LevelSource = "me" | number;

export interface AvatarProps {
  name: string;
  avatar: number;
  photo?: string | null;
  size?: number;
  /** Whose level drives the rings; without it there are none. */
  level?: LevelSource;
  /** The ticker's lane of the rings: "apart" for an avatar far from the call stage's meters. */
  levelLane?: Lane;
  speaking?: boolean;
  dim?: boolean;
  className?: string;
}

/** The two rings' scale and opacity for the smoothed level; exported for tests. */
export function ringStyles(v: number) {
  return {
    ring: { scale: 1 + 0.16 * v, opacity: Math.min(1, 1.6 * v) },
    halo: { scale: 1 + 0.5 * v, opacity: Math.min(0.4, 0.6 * v) },
  };
}

/** How far the rings' box reaches past the avatar on each side, and the halo's largest scale. */
const RING_OUTSET = 5;
const HALO_MAX = 1.5;

/** The side of the canvas that holds the halo at its largest around an avatar of `size`. */
export function ringCanvasSide(size: number): number {
  return Math.ceil(HALO_MAX * (size + 2 * RING_OUTSET)) + 2;
}

function LevelRings({ source, dim, size, radius, lane }: { source: LevelSource; dim: boolean; size: number; radius: number; lane: Lane }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const smooth = useRef(makeSmoother()).current;
  // What is on the canvas: the level, the colour generation and the side it was drawn at.
  const drawn = useRef({ v: 0, generation: -1, side: 0 });
  const side = ringCanvasSide(size);
  const native = useNativeMeter(
    canvas,
    () => ({ kind: "ring", user: source === "me" ? null : source, live: liveColor(), size, radius, quiet: dim }),
    `${source}:${size}:${radius}:${dim}`,
  );
  // Read by the ticker's callback, which may still run once between the switch and its removal.
  const shellDraws = useRef(native);
  shellDraws.current = native;
  useLayoutEffect(() => {
    // The shell draws the rings: the canvas stays clear, and is drawn again when the page takes over.
    if (!native || !canvas.current) return;
    clearedContext(canvas.current, side, side);
    drawn.current = { v: -1, generation: -1, side: 0 };
  }, [native, side]);
  useLevelTicker((dt) => {
    if (shellDraws.current) return false;
    const v = smooth(dim ? 0 : levelOf(source), dt);
    const el = canvas.current;
    const now = drawn.current;
    if (el && (v !== now.v || colorGeneration() !== now.generation || side !== now.side)) {
      drawn.current = { v, generation: colorGeneration(), side };
      const ctx = clearedContext(el, side, side);
      if (ctx) {
        const s = ringStyles(v);
        const box = size + 2 * RING_OUTSET;
        ctx.fillStyle = liveColor();
        drawBorderBox(ctx, side / 2, side / 2, box, 2, radius + RING_OUTSET, s.halo.scale, s.halo.opacity);
        drawBorderBox(ctx, side / 2, side / 2, box, 3, radius + RING_OUTSET, s.ring.scale, s.ring.opacity);
      }
    }
    return smooth.moving;
  }, true, lane, native);
  const offset = (size - side) / 2;
  return (
    <canvas
      ref={canvas}
      data-ring="level"
      aria-hidden
      className="pointer-events-none absolute"
      style={{ left: offset, top: offset, width: side, height: side }}
    />
  );
}

/** A person's face; redraws only when its own props change. */
export const Avatar = memo(function Avatar({ name, avatar, photo = null, size = 32, level, levelLane = "pass", speaking = false, dim = false, className }: AvatarProps) {
  const [loaded, setLoaded] = useState<string | null>(null);
  const [failed, setFailed] = useState<ReadonlySet<string>>(() => new Set());
  const radius = 0.28 * size;
  const texture = avatarTexture(avatar);
  const live = speaking && !dim;
  const showPhoto = photo !== null && !failed.has(photo);
  const border = size > 40 ? 3 : 2;
  const speakingBorder = (visible: boolean) => (
    <span
      aria-hidden
      {...steppedFade}
      className="pointer-events-none absolute inset-0 border-live transition-opacity duration-(--duration-base)"
      style={{ borderRadius: radius, borderWidth: border, opacity: visible ? 1 : 0 }}
    />
  );
  return (
    <span
      data-avatar
      data-speaking={live || undefined}
      className={cx("relative inline-flex shrink-0 select-none", dim && "opacity-50", className)}
      style={{ width: size, height: size, transition: "opacity var(--duration-base) var(--ease)" }}
    >
      {level !== undefined && <LevelRings source={level} dim={dim} size={size} radius={radius} lane={levelLane} />}
      <span
        {...steppedFade}
        className={cx(
          "relative flex size-full items-center justify-center overflow-hidden font-bold transition-colors duration-(--duration-base)",
          live && !texture ? "bg-live text-on-live" : !texture && `bg-avatar-${avatarShade(name)} text-avatar-fg`,
        )}
        style={{ borderRadius: radius, fontSize: 0.36 * size, letterSpacing: "-0.02em" }}
      >
        {texture ? (
          <>
            <img src={texture.url} alt="" draggable={false} className="absolute inset-0 size-full object-cover" />
            {/* A hairline edge, so that a near-white texture still has a shape on a white tile. */}
            <span aria-hidden data-edge className="pointer-events-none absolute inset-0 border border-line" style={{ borderRadius: radius }} />
            {speakingBorder(live)}
          </>
        ) : (
          <span aria-hidden>{initials(name)}</span>
        )}
        {showPhoto && (
          <>
            <img
              key={photo}
              src={photo}
              alt=""
              draggable={false}
              data-photo
              className="absolute inset-0 size-full object-cover transition-opacity duration-(--duration-base)"
              style={{ opacity: loaded === photo ? 1 : 0 }}
              onLoad={() => setLoaded(photo)}
              onError={() => setFailed((f) => new Set(f).add(photo))}
            />
            {loaded === photo && speakingBorder(live)}
          </>
        )}
      </span>
    </span>
  );
});

/**
 * An avatar whose speaking border follows the speaking set for `user` (none without a user) unless
 * `silenced`: only this avatar is drawn again when that user starts or stops speaking.
 */
export function SpeakingAvatar({ user, silenced, ...props }: Omit<AvatarProps, "speaking"> & { user: UserView | null | undefined; silenced: boolean }) {
  const speaking = useUserSpeaking(user);
  return <Avatar {...props} speaking={speaking && !silenced} />;
}
