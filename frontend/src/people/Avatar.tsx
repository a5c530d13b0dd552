// A person's face: initials on a shade, a texture, or a photo over either; with a level source, two
// green rings that follow the person's level. The rings are written straight to the elements from
// the levels ticker: a levels delivery never redraws the component.
import { memo, useMemo, useRef, useState } from "react";
import { avatarTexture } from "../assets/avatars";
import { cx } from "../kit";
import { avatarShade, initials } from "../store/display";
import { levelOf, makeSmoother } from "../store/levels";
import { useLevelTicker } from "../store/store";
import { useMotionReduced } from "../store/appearance";

export interface AvatarProps {
  name: string;
  avatar: number;
  photo?: string | null;
  size?: number;
  /** "me" or a user id: draws the level rings. */
  level?: "me" | number;
  speaking?: boolean;
  dim?: boolean;
}

/** Photo addresses that failed to load; they are not tried again. */
const failedPhotos = new Set<string>();

function Rings({ source, size, dim }: { source: "me" | number; size: number; dim: boolean }) {
  const ring = useRef<HTMLSpanElement>(null);
  const halo = useRef<HTMLSpanElement>(null);
  const smooth = useMemo(makeSmoother, []);
  const dimRef = useRef(dim);
  dimRef.current = dim;
  useLevelTicker((dt) => {
    const v = smooth(dimRef.current ? 0 : levelOf(source), dt);
    if (ring.current) {
      ring.current.style.transform = `scale(${1 + 0.16 * v})`;
      ring.current.style.opacity = String(Math.min(1, 1.6 * v));
    }
    if (halo.current) {
      halo.current.style.transform = `scale(${1 + 0.5 * v})`;
      halo.current.style.opacity = String(Math.min(0.4, 0.6 * v));
    }
    return smooth.moving;
  }, true);
  const radius = 0.28 * size + 5;
  const common = "pointer-events-none absolute -inset-[5px] opacity-0 border-live";
  return (
    <>
      <span ref={halo} data-ring="halo" className={cx(common, "border-2")} style={{ borderRadius: radius }} aria-hidden />
      <span ref={ring} data-ring="level" className={cx(common, "border-3")} style={{ borderRadius: radius }} aria-hidden />
    </>
  );
}

export const Avatar = memo(function Avatar({ name, avatar, photo, size = 32, level, speaking = false, dim = false }: AvatarProps) {
  const reduced = useMotionReduced();
  const texture = avatarTexture(avatar);
  const [loaded, setLoaded] = useState<string | null>(null);
  const [, setFailed] = useState(0);
  const radius = 0.28 * size;
  const border = size > 40 ? 3 : 2;
  const usePhoto = photo && !failedPhotos.has(photo);
  const showBorder = speaking && !dim;
  return (
    <span className="relative inline-flex shrink-0" style={{ width: size, height: size }} data-avatar>
      {level !== undefined && !reduced && <Rings source={level} size={size} dim={dim} />}
      <span
        className={cx(
          "relative flex size-full items-center justify-center overflow-hidden font-semibold text-avatar-fg",
          !texture && `bg-avatar-${avatarShade(name)}`,
          dim && "opacity-60",
        )}
        style={{ borderRadius: radius, fontSize: Math.max(10, size * 0.36) }}
      >
        {texture ? <img src={texture.url} alt="" className="absolute inset-0 size-full object-cover" draggable={false} /> : initials(name)}
        {usePhoto && (
          <img
            src={photo}
            alt=""
            draggable={false}
            className={cx("absolute inset-0 size-full object-cover transition-opacity", loaded === photo ? "opacity-100" : "opacity-0")}
            onLoad={() => setLoaded(photo)}
            onError={() => {
              failedPhotos.add(photo);
              setFailed((n) => n + 1);
            }}
          />
        )}
        {(texture || loaded === photo) && (
          <span
            className={cx("pointer-events-none absolute inset-0 border-live transition-opacity", showBorder ? "opacity-100" : "opacity-0")}
            style={{ borderWidth: border, borderRadius: radius }}
            aria-hidden
          />
        )}
      </span>
    </span>
  );
});
