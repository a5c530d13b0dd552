// The notice that the settings file could not be read: shown once, until the user dismisses it, with
// the place the old file was put aside.
import { AnimatePresence } from "motion/react";
import { TriangleAlert } from "lucide-react";
import { Button, Card, springs } from "../kit";
import { dispatch } from "../store/store";
import type { View } from "../store/view";

export function SettingsNotice({ view }: { view: Pick<View, "settingsKept"> }) {
  const kept = view.settingsKept;
  return (
    <AnimatePresence>
      {kept !== null && (
        <Card
          key="settings-notice"
          role="status"
          aria-labelledby="settings-notice-title"
          data-floating
          initial={{ opacity: 0, y: -40 }}
          animate={{ opacity: 1, y: 0 }}
          exit={{ opacity: 0, y: -40 }}
          transition={springs.panel}
          // Beside the first-run form, where it leaves the fields free, on a window wide enough for both.
          className="fixed top-4 right-4 z-45 flex w-[min(400px,calc(100vw-32px))] items-start gap-3 border-warn px-4 py-3"
          data-testid="settings-notice"
        >
          <TriangleAlert size={18} className="mt-0.5 shrink-0 text-warn" aria-hidden />
          <div className="min-w-0 flex-1 text-sm">
            <p id="settings-notice-title">
              <strong>Your settings could not be read.</strong> Dovrin started with the defaults.
            </p>
            <p className="mt-0.5 text-xs text-muted">
              The old file is kept as <span className="font-mono [overflow-wrap:anywhere] text-fg">{kept}</span>
            </p>
          </div>
          <Button size="sm" className="shrink-0" onClick={() => dispatch({ type: "dismissSettingsNotice" })}>
            Dismiss
          </Button>
        </Card>
      )}
    </AnimatePresence>
  );
}
