// The avatar: initials on a shade, one of four textures, or a photo, with live level rings drawn
// from the levels ticker (never through React state).
import { memo, useRef, useState } from "react";
import { avatarTexture } from "../assets/avatars";
import { avatarShade, initials } from "../store/display";
import { levelOf, makeSmoother } from "../store/levels";
import { useLevelTicker } from "../store/store";
import { cx } from "../kit";

export type LevelSource = "me" | number;

export interface AvatarProps {
  name: string;
  avatar: number;
  photo?: string | null;
  size?: number;
  /** Whose level drives the rings; without it there are none. */
  level?: LevelSource;
  speaking?: boolean;
  dim?: boolean;
  className?: string;
}

/** Writes the two rings' scale and opacity for the smoothed level; exported for tests. */
export function ringStyles(v: number) {
  return {
    ring: { transform: `scale(${1 + 0.16 * v})`, opacity: Math.min(1, 1.6 * v) },
    halo: { transform: `scale(${1 + 0.5 * v})`, opacity: Math.min(0.4, 0.6 * v) },
  };
}

function LevelRings({ source, dim, radius }: { source: LevelSource; dim: boolean; radius: number }) {
  const ring = useRef<HTMLSpanElement>(null);
  const halo = useRef<HTMLSpanElement>(null);
  const smooth = useRef(makeSmoother()).current;
  useLevelTicker((dt) => {
    const v = smooth(dim ? 0 : levelOf(source), dt);
    const s = ringStyles(v);
    if (ring.current) {
      ring.current.style.transform = s.ring.transform;
      ring.current.style.opacity = String(s.ring.opacity);
    }
    if (halo.current) {
      halo.current.style.transform = s.halo.transform;
      halo.current.style.opacity = String(s.halo.opacity);
    }
    return smooth.moving;
  }, true);
  const common = "pointer-events-none absolute -inset-[5px] border-live opacity-0";
  return (
    <>
      <span ref={halo} data-ring="halo" aria-hidden className={cx(common, "border-2")} style={{ borderRadius: radius + 5 }} />
      <span ref={ring} data-ring="level" aria-hidden className={cx(common, "border-3")} style={{ borderRadius: radius + 5 }} />
    </>
  );
}

/** A person's face; redraws only when its own props change. */
export const Avatar = memo(function Avatar({ name, avatar, photo = null, size = 32, level, speaking = false, dim = false, className }: AvatarProps) {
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
      {level !== undefined && <LevelRings source={level} dim={dim} radius={radius} />}
      <span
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
