// The update button: shown only when there is an update to install, a download to follow or a
// failed install to retry; in a call it asks before installing.
import { useEffect, useState, type CSSProperties } from "react";
import { AnimatePresence } from "motion/react";
import { Download } from "lucide-react";
import { transport } from "../bridge";
import { Button, Dialog } from "../kit";
import { useView } from "../store/store";
import { updateButtonLabel, useUpdateStatus } from "./status";

export function UpdateButton({ style, className }: { style?: CSSProperties; className?: string }) {
  const status = useUpdateStatus();
  const { channel } = useView();
  const [asking, setAsking] = useState(false);
  const busy = status.kind === "downloading" || status.kind === "installing";
  useEffect(() => {
    if (busy) setAsking(false);
  }, [busy]);
  const label = updateButtonLabel(status);
  const install = () => transport.installUpdate();
  return (
    <>
      {label !== null && (
        <Button
          variant="primary"
          className={className}
          style={style}
          disabled={busy}
          icon={<Download size={15} aria-hidden />}
          onClick={() => (channel === null ? install() : setAsking(true))}
          data-testid="update-button"
        >
          <span className="tnum">{label}</span>
        </Button>
      )}
      <AnimatePresence>
        {asking && (
          <Dialog label="Install the update" level={60} onClose={() => setAsking(false)} className="w-full max-w-[420px] p-5">
            <h2 className="text-md font-semibold">Install now?</h2>
            <p className="mt-2 text-muted">Dovrin restarts when the download is done. You leave the channel and connect again.</p>
            <div className="mt-5 flex justify-end gap-2">
              <Button onClick={() => setAsking(false)}>Later</Button>
              <Button
                variant="primary"
                onClick={() => {
                  setAsking(false);
                  install();
                }}
              >
                Install
              </Button>
            </div>
          </Dialog>
        )}
      </AnimatePresence>
    </>
  );
}
