// The page's one transport, chosen once when the script loads: the shell's when its script bridge is
// present, else the demo's. There is no other test.
import { createDemoTransport } from "../demo/transport";
import { findShellBridge } from "./shell-api";
import { createShellTransport } from "./shell-transport";
import type { Transport } from "./transport";

export type { Transport, Cancel, Upload } from "./transport";

function choose(): Transport {
  const shell = findShellBridge();
  return shell ? createShellTransport(shell) : createDemoTransport();
}

/** The transport of this page. */
export const transport: Transport = choose();
