// The demo's updater: an update that is offered with the `update` parameter, a check that takes
// 900 ms, and an install that downloads in steps and then fails without changing anything.
import type { UpdateStatus } from "../store/view";
import type { DemoClock } from "./server";

export const DEMO_UPDATE_VERSION = "0.5.0";
export const CHECK_MS = 900;
export const DOWNLOAD_STEP_MS = 120;
export const INSTALL_MS = 1500;
export const INSTALL_FAILED = "The update couldn't be installed. Your app is unchanged.";

export class DemoUpdater {
  private current: UpdateStatus;
  private readonly listeners = new Set<(s: UpdateStatus) => void>();
  private busy = false;

  constructor(
    private readonly offered: boolean,
    private readonly clock: DemoClock,
  ) {
    this.current = offered ? this.available() : { kind: "idle" };
  }

  get status(): UpdateStatus {
    return this.current;
  }

  private available(): UpdateStatus {
    return { kind: "available", version: DEMO_UPDATE_VERSION, canInstall: true };
  }

  private set(status: UpdateStatus): void {
    this.current = status;
    for (const l of [...this.listeners]) l(status);
  }

  /** Subscribes; the current status is handed over at once. */
  subscribe(cb: (s: UpdateStatus) => void): () => void {
    this.listeners.add(cb);
    cb(this.current);
    return () => this.listeners.delete(cb);
  }

  /** Looks for an update: "checking", then 900 ms later the answer. */
  check(): void {
    if (this.busy) return;
    this.busy = true;
    this.set({ kind: "checking" });
    this.clock.setTimeout(() => {
      this.busy = false;
      this.set(this.offered ? this.available() : { kind: "upToDate" });
    }, CHECK_MS);
  }

  /** Installs: downloads 5 % every 120 ms, then "installing", then 1500 ms later it fails. */
  install(): void {
    if (this.busy) return;
    this.busy = true;
    const version = DEMO_UPDATE_VERSION;
    let percent = 0;
    this.set({ kind: "downloading", version, percent });
    const step = () => {
      percent += 5;
      if (percent < 100) {
        this.set({ kind: "downloading", version, percent });
        this.clock.setTimeout(step, DOWNLOAD_STEP_MS);
        return;
      }
      this.set({ kind: "installing", version });
      this.clock.setTimeout(() => {
        this.busy = false;
        this.set({ kind: "failed", message: INSTALL_FAILED, version });
      }, INSTALL_MS);
    };
    this.clock.setTimeout(step, DOWNLOAD_STEP_MS);
  }
}
