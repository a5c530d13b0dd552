// Surfaces and small display pieces: cards, panels, tiles, labels, status dots, pills, badges,
// alerts, highlights and key caps.
import { forwardRef, type HTMLAttributes, type MouseEvent, type ReactNode } from "react";
import { m, type HTMLMotionProps } from "motion/react";
import { TriangleAlert } from "lucide-react";
import { cx } from "./cx";
import { fadeRise } from "./motion";

/** A raised floating surface; also animatable. */
export const Card = forwardRef<HTMLDivElement, HTMLMotionProps<"div">>(function Card({ className, ...rest }, ref) {
  return <m.div ref={ref} className={cx("rounded-lg border border-line bg-raised shadow-float", className)} {...rest} />;
});

/** A flat surface. */
export function Panel({ className, ...rest }: HTMLAttributes<HTMLDivElement>) {
  return <div className={cx("rounded-lg border border-line", className)} {...rest} />;
}

/** A square tile with an icon: solid (accent) or outlined. */
export function IconTile({ solid = false, size = 44, className, children }: { solid?: boolean; size?: number; className?: string; children: ReactNode }) {
  return (
    <div
      style={{ width: size, height: size }}
      className={cx(
        "inline-flex shrink-0 items-center justify-center rounded-md",
        solid ? "bg-accent text-on-accent" : "border border-line text-muted",
        className,
      )}
    >
      {children}
    </div>
  );
}

/** A small bold faint heading of a group. */
export function SectionLabel({ className, ...rest }: HTMLAttributes<HTMLDivElement>) {
  return <div className={cx("text-2xs font-semibold tracking-wide text-faint uppercase", className)} {...rest} />;
}

export type Tone = "neutral" | "live" | "warn" | "danger";

const DOT: Record<Tone, string> = { neutral: "bg-faint", live: "bg-live", warn: "bg-warn", danger: "bg-danger" };

/** An 8 px status dot with a pulsing halo of its colour. */
export function LiveDot({ tone = "neutral", className }: { tone?: Tone; className?: string }) {
  return (
    <span className={cx("relative inline-flex size-2 shrink-0", className)} aria-hidden>
      <span className={cx("pulse-dot absolute inset-0 rounded-full opacity-60", DOT[tone])} />
      <span className={cx("relative size-2 rounded-full", DOT[tone])} />
    </span>
  );
}

const PILL: Record<Tone, string> = {
  neutral: "border-line text-muted",
  live: "border-live/50 text-live",
  warn: "border-warn/50 text-warn",
  danger: "border-danger/50 text-danger",
};

/** A rounded status pill. */
export function Pill({ tone = "neutral", className, ...rest }: HTMLAttributes<HTMLSpanElement> & { tone?: Tone }) {
  return (
    <span
      className={cx("inline-flex h-5 items-center gap-1 rounded-full border px-2 text-2xs font-medium", PILL[tone], className)}
      {...rest}
    />
  );
}

const BADGE = {
  neutral: "bg-active text-muted",
  danger: "bg-danger text-on-danger tracking-wide",
  ink: "bg-accent text-on-accent",
} as const;

export interface BadgeProps {
  tone?: keyof typeof BADGE;
  /** With a click handler the badge is a button that keeps the click to itself. */
  onClick?: (e: MouseEvent<HTMLButtonElement>) => void;
  title?: string;
  label?: string;
  className?: string;
  children: ReactNode;
}

/** A small tag. */
export function Badge({ tone = "neutral", onClick, title, label, className, children }: BadgeProps) {
  const cls = cx("inline-flex h-4.5 min-w-4.5 items-center justify-center rounded-sm px-1 text-2xs font-semibold tnum", BADGE[tone], className);
  if (onClick) {
    return (
      <button
        type="button"
        className={cls}
        title={title}
        aria-label={label}
        onClick={(e) => {
          e.stopPropagation();
          onClick(e);
        }}
      >
        {children}
      </button>
    );
  }
  return (
    <span className={cls} title={title} aria-label={label}>
      {children}
    </span>
  );
}

/** An inline notice with an alert icon; enters rising into place. */
export function Alert({ tone = "warn", title, className, children }: { tone?: "warn" | "danger"; title?: ReactNode; className?: string; children?: ReactNode }) {
  return (
    <m.div
      role="alert"
      {...fadeRise}
      className={cx("flex gap-2.5 rounded-md border p-3 text-sm", tone === "warn" ? "border-warn/60" : "border-danger/60", className)}
    >
      <TriangleAlert size={16} className={cx("mt-px shrink-0", tone === "warn" ? "text-warn" : "text-danger")} aria-hidden />
      <div className="min-w-0">
        {title && <div className="font-semibold text-fg">{title}</div>}
        {children && <div className="text-muted">{children}</div>}
      </div>
    </m.div>
  );
}

/** A marked run of text (a search hit). */
export function Highlight({ children }: { children: ReactNode }) {
  return (
    <mark className="rounded-sm bg-accent/15 font-bold text-fg [box-decoration-break:clone] [-webkit-box-decoration-break:clone]">
      {children}
    </mark>
  );
}

/** A key-cap label; "on" while the key is active. */
export function Kbd({ on = false, title, children }: { on?: boolean; title?: string; children: ReactNode }) {
  return (
    <kbd
      title={title}
      className={cx(
        "inline-flex h-5 min-w-5 items-center justify-center rounded-sm border px-1 font-sans text-2xs font-semibold",
        on ? "border-live text-live" : "border-line-strong text-muted",
      )}
    >
      {children}
    </kbd>
  );
}
