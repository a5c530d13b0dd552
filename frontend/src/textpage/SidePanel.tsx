// The frame of a side panel of the text channel page: slides in from the right, lies over the message
// list below the large breakpoint (the whole width in small windows), and closes on Escape.
import { forwardRef, type KeyboardEvent, type ReactNode } from "react";
import { m } from "motion/react";
import { cx } from "../kit";

export interface SidePanelProps {
  id: string;
  label: string;
  kind: "search" | "pins" | "members";
  /** Escape inside the panel; without it the panel leaves its keys to its content. */
  onEscape?: () => void;
  onKeyDown?: (e: KeyboardEvent<HTMLElement>) => void;
  focusable?: boolean;
  className?: string;
  children: ReactNode;
}

export const SidePanel = forwardRef<HTMLElement, SidePanelProps>(function SidePanel({ id, label, kind, onEscape, onKeyDown, focusable, className, children }, ref) {
  return (
    <m.aside
      ref={ref}
      id={id}
      aria-label={label}
      data-floating
      tabIndex={focusable ? -1 : undefined}
      initial={{ opacity: 0, x: 32 }}
      animate={{ opacity: 1, x: 0 }}
      exit={{ opacity: 0, x: 32 }}
      data-side-panel={kind}
      // The composer of a newly shown channel leaves focus alone while the search holds it.
      data-search={kind === "search" || undefined}
      onKeyDown={(e) => {
        onKeyDown?.(e);
        if (e.defaultPrevented || e.key !== "Escape" || !onEscape) return;
        e.preventDefault();
        e.stopPropagation();
        onEscape();
      }}
      className={cx("absolute inset-y-0 right-0 z-30 flex w-full flex-col border-l border-line bg-bg outline-none sm:w-[360px] lg:static lg:z-auto", className)}
    >
      {children}
    </m.aside>
  );
});
