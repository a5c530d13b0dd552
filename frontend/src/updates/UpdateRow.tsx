// The update row of the settings: the version, the updater's status in words, and the update
// button or a manual check.
import { RefreshCw } from "lucide-react";
import { transport } from "../bridge";
import { Button, cx } from "../kit";
import { useView } from "../store/store";
import { UpdateButton } from "./UpdateButton";
import { updateButtonLabel, updateStatusText, useUpdateStatus } from "./status";

export function UpdateRow() {
  const { version } = useView();
  const status = useUpdateStatus();
  const hasButton = updateButtonLabel(status) !== null;
  return (
    <div className="flex items-center justify-between gap-4">
      <div className="min-w-0">
        <div className="font-medium tnum">Version {version}</div>
        <div role="status" className={cx("text-sm", status.kind === "failed" ? "text-danger" : "text-muted")}>
          {updateStatusText(status)}
        </div>
      </div>
      {hasButton ? (
        <UpdateButton />
      ) : (
        status.kind !== "disabled" && (
          <Button size="sm" icon={<RefreshCw size={14} aria-hidden />} disabled={status.kind === "checking"} onClick={() => transport.checkForUpdate()}>
            Check for updates
          </Button>
        )
      )}
    </div>
  );
}
