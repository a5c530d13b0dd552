// Small pieces shared by the settings sections: a heading with a hint and a note line.
import type { ReactNode } from "react";
import { cx } from "../kit";

/** A section heading with an optional hint at the right. */
export function Heading({ children, hint }: { children: ReactNode; hint?: ReactNode }) {
  return (
    <div className="flex items-baseline justify-between gap-3">
      <h3 className="text-sm font-semibold text-fg">{children}</h3>
      {hint && <span className="text-xs text-muted">{hint}</span>}
    </div>
  );
}

/** A line of explanation under a control. */
export function Note({ children, className, testId }: { children: ReactNode; className?: string; testId?: string }) {
  return (
    <p className={cx("text-xs text-muted", className)} data-testid={testId}>
      {children}
    </p>
  );
}
