// The kit's shared motion: durations and easing read from the style sheet, the springs, and the
// enter and exit presets. Animations are skipped while motion is reduced. The components draw with the
// animation library's lean `m` elements; what animates them (animations, gestures, layout, exits)
// is a chunk of its own that the page fetches right after its first frame.
import type { ReactNode } from "react";
import { LazyMotion, MotionConfig, MotionGlobalConfig, type Transition } from "motion/react";
import { useMotionReduced } from "../store/appearance";

/** A CSS time ("0.15s", "150ms") in seconds; anything unreadable is 0. */
export function parseDuration(text: string): number {
  const m = /^\s*(-?\d*\.?\d+)\s*(ms|s)\s*$/.exec(text);
  if (!m) return 0;
  const n = Number(m[1]);
  if (!Number.isFinite(n)) return 0;
  return m[2] === "ms" ? n / 1000 : n;
}

/** The four numbers of a cubic Bézier ("cubic-bezier(0.22, 1, 0.36, 1)"); linear unless exactly four. */
export function parseEase(text: string): [number, number, number, number] {
  const inner = /\(([^)]*)\)/.exec(text)?.[1] ?? text;
  const parts = inner.split(",").map((p) => p.trim());
  const nums = parts.map(Number);
  if (parts.length !== 4 || parts.some((p) => p === "") || nums.some((n) => !Number.isFinite(n))) return [0, 0, 1, 1];
  return nums as [number, number, number, number];
}

function cssVar(name: string): string {
  if (typeof document === "undefined") return "";
  return getComputedStyle(document.documentElement).getPropertyValue(name);
}

/** The style sheet's durations in seconds, read once at load. */
export const durations = {
  fast: parseDuration(cssVar("--duration-fast")),
  base: parseDuration(cssVar("--duration-base")),
  slow: parseDuration(cssVar("--duration-slow")),
};

/** The style sheet's easing curve, read once at load. */
export const ease = parseEase(cssVar("--ease"));

const spring = (stiffness: number, damping: number): Transition => ({ type: "spring", stiffness, damping });

export const springs = {
  /** Sliding selection markers. */
  marker: spring(500, 36),
  /** Small things appearing: toasts, menus, chips. */
  pop: spring(420, 30),
  /** Dialogs, banners, panels. */
  panel: spring(300, 30),
  /** Calm movements of the connect screen and the call controls. */
  gentle: spring(250, 26),
};

/** Rises into place from 10 px lower; leaves 8 px higher. */
export const fadeRise = {
  initial: { opacity: 0, y: 10 },
  animate: { opacity: 1, y: 0 },
  exit: { opacity: 0, y: -8 },
  transition: { duration: durations.base, ease },
};

/** Pops in from 8 px lower at 0.97 scale; leaves 6 px lower. */
export const popIn = {
  initial: { opacity: 0, y: 8, scale: 0.97 },
  animate: { opacity: 1, y: 0, scale: 1 },
  exit: { opacity: 0, y: 6, scale: 0.97 },
  transition: springs.pop,
};

/** Opens from height 0 to the natural height; closes the same way. */
export const collapse = {
  initial: { opacity: 0, height: 0 },
  animate: { opacity: 1, height: "auto" },
  exit: { opacity: 0, height: 0 },
  transition: { duration: durations.base, ease },
};

const motionFeatures = () => import("./motionFeatures").then((m) => m.motionFeatures);

/**
 * Gives the `m` elements inside it their features (fetched once, after the first frame) and tells
 * the animation library to skip every animation while motion is reduced.
 */
export function MotionRoot({ children }: { children: ReactNode }) {
  const reduced = useMotionReduced();
  // Set during render so that the first frame drawn under reduced motion already jumps to rest.
  MotionGlobalConfig.skipAnimations = reduced;
  return (
    <LazyMotion features={motionFeatures}>
      <MotionConfig reducedMotion={reduced ? "always" : "never"}>{children}</MotionConfig>
    </LazyMotion>
  );
}
