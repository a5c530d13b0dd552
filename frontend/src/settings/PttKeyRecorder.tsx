// The push-to-talk key recorder: while it records, every key press in the window is taken first; a
// usable combination becomes the push-to-talk key, an unusable one is explained and recording goes on.
import { useEffect, useState } from "react";
import { Button, Kbd, cx } from "../kit";
import { pttKeyLabel } from "../keys/accelerator";
import type { Action, View } from "../store/view";
import { recordKey } from "./recorder";

export interface PttKeyRecorderProps {
  view: Pick<View, "pttKey" | "pttKeyActive" | "pttKeyError" | "transmit">;
  isMac: boolean;
  compact?: boolean;
  dispatch(action: Action): void;
}

export function PttKeyRecorder({ view, isMac, compact = false, dispatch }: PttKeyRecorderProps) {
  const [recording, setRecording] = useState(false);
  const [warning, setWarning] = useState<string | null>(null);

  useEffect(() => {
    if (!recording) return;
    const down = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopImmediatePropagation();
      const r = recordKey(e, isMac);
      if (r.kind === "cancel") setRecording(false);
      else if (r.kind === "warn") setWarning(r.text);
      else if (r.kind === "take") {
        setWarning(null);
        setRecording(false);
        dispatch({ type: "setPttKey", key: r.key });
      }
    };
    const blur = () => setRecording(false);
    window.addEventListener("keydown", down, true);
    window.addEventListener("blur", blur);
    return () => {
      window.removeEventListener("keydown", down, true);
      window.removeEventListener("blur", blur);
    };
  }, [recording, isMac, dispatch]);

  const key = view.pttKey;
  let line: string | null;
  if (recording) line = `Press a combination with ${isMac ? "⌥, ⌃ or ⌘" : "Alt, Ctrl or Win"}, or an F-key. Esc cancels.`;
  else if (key === null) line = "Space, while the Dovrin window is in front. Record a key to talk from any app.";
  else if (view.pttKeyActive) line = "Works when Dovrin is in the background.";
  else if (view.transmit !== "pushToTalk" && !view.pttKeyError) line = "Works in the background once Transmit is Push-to-talk.";
  else line = null;

  return (
    <div className={cx("flex flex-col", compact ? "gap-1.5" : "gap-2")} data-testid="ptt-recorder">
      {!compact && <h3 className="text-sm font-semibold">Push-to-talk key</h3>}
      <div className="flex items-center gap-2">
        <span className="text-sm text-muted">Hold to talk</span>
        <span data-testid="ptt-key">
          <Kbd on={recording}>{recording ? "Press a key…" : pttKeyLabel(key, isMac)}</Kbd>
        </span>
        <Button
          size="sm"
          variant="outline"
          aria-pressed={recording}
          onClick={() => {
            setWarning(null);
            setRecording((r) => !r);
          }}
        >
          {recording ? "Cancel" : "Record"}
        </Button>
        {key !== null && !recording && (
          <Button size="sm" variant="ghost" onClick={() => dispatch({ type: "setPttKey", key: null })}>
            Clear
          </Button>
        )}
      </div>
      {line && <p className="text-xs text-muted">{line}</p>}
      {warning && (
        <p role="alert" className="text-xs font-semibold text-warn" data-testid="ptt-warning">
          {warning}
        </p>
      )}
      {!recording && view.pttKeyError && (
        <p role="alert" className="text-xs font-semibold text-danger">
          {view.pttKeyError}
        </p>
      )}
    </div>
  );
}
