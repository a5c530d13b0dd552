// The page's one holder of the updater's status: it starts idle and follows the transport's update
// subscription for the page's lifetime; the button label and the row text read from it.
import { useSyncExternalStore } from "react";
import type { Transport } from "../bridge/transport";
import type { UpdateStatus } from "../store/view";

let current: UpdateStatus = { kind: "idle" };
const listeners = new Set<() => void>();
let followed: Transport | null = null;

/** Follows `source`'s update status (once per page); every record replaces the holder. */
export function followUpdates(source: Transport): void {
  if (followed === source) return;
  followed = source;
  source.onUpdate((status: UpdateStatus | null) => {
    // A record without a kind (a shell that answers nothing) leaves the holder as it is.
    if (typeof status?.kind !== "string") return;
    current = status;
    for (const l of [...listeners]) l();
  });
}

/** The newest update status; the component is drawn again when it changes. */
export function useUpdateStatus(): UpdateStatus {
  return useSyncExternalStore(
    (cb) => {
      listeners.add(cb);
      return () => listeners.delete(cb);
    },
    () => current,
    () => current,
  );
}

/** The update button's label, or null when there is nothing to offer. */
export function updateButtonLabel(s: UpdateStatus): string | null {
  switch (s.kind) {
    case "available":
      return s.canInstall ? `Update to ${s.version}` : null;
    case "downloading":
      return s.percent === null ? "Downloading…" : `Downloading ${s.percent} %`;
    case "installing":
      return "Restarting…";
    case "failed":
      return s.version ? "Try update again" : null;
    default:
      return null;
  }
}

/** The update row's status text. */
export function updateStatusText(s: UpdateStatus): string {
  switch (s.kind) {
    case "disabled":
      return "Updates are off in this build.";
    case "checking":
      return "Checking…";
    case "upToDate":
      return "You have the newest version.";
    case "available":
      return s.canInstall
        ? `Version ${s.version} is ready to install.`
        : `Version ${s.version} is available. Install Dovrin into a folder of your own and open it from there to update.`;
    case "downloading":
      return `Downloading version ${s.version}. You can keep talking.`;
    case "installing":
      return "Installing. Dovrin restarts by itself.";
    case "failed":
      return s.message;
    default:
      return "Dovrin looks for updates by itself.";
  }
}
