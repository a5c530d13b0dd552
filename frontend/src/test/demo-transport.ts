// Tests that draw components sending actions or reading files install the demo transport, as the
// page's composition root would without the shell.
import { installTransport } from "../bridge";
import { createDemoTransport } from "../demo/transport";

/** Installs a new demo transport as the page's transport and returns it. */
export function installDemoTransport(): ReturnType<typeof createDemoTransport> {
  const t = createDemoTransport();
  installTransport(t);
  return t;
}
