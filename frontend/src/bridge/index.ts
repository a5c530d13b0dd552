// The page's one transport. The composition root (main.tsx) installs it once, before anything is
// drawn: the shell's when its script bridge is present, else the demo's. The bridge knows neither.
import type { Transport } from "./transport";

export type { Transport, Cancel, Upload } from "./transport";

const notInstalled: Transport = new Proxy({} as Transport, {
  get(_target, key) {
    throw new Error(`the page's transport is used (${String(key)}) before one was installed`);
  },
});

/** The transport of this page (a live binding: it is the installed one once `installTransport` ran). */
export let transport: Transport = notInstalled;

/** Installs the page's transport; the composition root calls it once, before the first use. */
export function installTransport(chosen: Transport): void {
  transport = chosen;
}
