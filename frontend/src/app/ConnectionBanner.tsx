// The banner shown while the connection is being restored.
import { AnimatePresence } from "motion/react";
import { TriangleAlert } from "lucide-react";
import { Button, Card, cx, springs } from "../kit";
import { explainError } from "../store/display";
import { dispatch } from "../store/store";
import type { View } from "../store/view";

/** The banner's line, or null when it is not shown. */
export function bannerLine(v: Pick<View, "screen" | "conn">): string | null {
  if (v.screen !== "main") return null;
  if (v.conn.kind === "reconnecting") return `Retrying in ${v.conn.retryInSecs ?? 0}s`;
  if (v.conn.kind === "connecting" && v.conn.attempt !== null) return `Reconnecting (try ${v.conn.attempt})…`;
  return null;
}

export function ConnectionBanner({ view }: { view: View }) {
  const line = bannerLine(view);
  return (
    <AnimatePresence>
      {line !== null && (
        <Card
          key="banner"
          role="alert"
          data-floating
          initial={{ opacity: 0, y: -60 }}
          animate={{ opacity: 1, y: 0 }}
          exit={{ opacity: 0, y: -60 }}
          transition={springs.panel}
          className={cx(
            "fixed top-4 left-1/2 z-45 flex max-w-[440px] -translate-x-1/2 items-start gap-3 border-warn px-4 py-3",
            // Narrower windows have no room beside the stage's title: there the banner drops below the header.
            "max-[1199px]:top-[calc(var(--spacing-header)+8px)]",
          )}
          data-testid="connection-banner"
        >
          <TriangleAlert size={18} className="mt-0.5 shrink-0 text-warn" aria-hidden />
          <div className="min-w-0">
            <p className="text-sm">
              <strong>Connection lost.</strong> <span className="tnum">{line}</span>
            </p>
            {view.error && <p className="mt-0.5 text-xs text-faint">{explainError(view.error).hint}</p>}
          </div>
          <Button size="sm" className="shrink-0" onClick={() => dispatch({ type: "disconnect" })}>
            Disconnect
          </Button>
        </Card>
      )}
    </AnimatePresence>
  );
}
