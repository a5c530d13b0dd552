// The demo's audio settings: noise suppression and its attenuation, the devices, echo cancellation
// and the 30-second microphone test.
import type { NsMode, View } from "../store/view";
import type { DemoHandlers } from "./server";
import { MIC_TEST_MS } from "./voice";

/** The statistics' name of a noise-suppression mode: the strong mode carries its attenuation. */
export function nsModeText(ns: string, attenDb: number): string {
  return ns === "strong" ? `strong:${attenDb}` : ns;
}

/** The mode a session runs after asking for `ns`: a mode the build lacks keeps the one that ran
 * (Off at the start of a session), as the native side does. */
export function runningNsMode(v: Pick<View, "nsUnavailable" | "attenDb">, ns: NsMode, before: string | null): string {
  if (v.nsUnavailable.some((u) => u.mode === ns)) return before ?? "off";
  return nsModeText(ns, v.attenDb);
}

export const audioHandlers: DemoHandlers = {
  setNs: (server, a) =>
    server.update((v) => ({ ns: a.ns, stats: v.stats ? { ...v.stats, nsMode: runningNsMode(v, a.ns, v.stats.nsMode) } : v.stats })),
  // The native side holds the value to its range; the demo keeps it as sent.
  setAtten: (server, a) => server.update({ attenDb: a.db }),
  // The echo-cancellation state of the statistics is rebuilt with every change.
  setInputDevice: (server, a) => server.update({ inputDevice: a.device }),
  setOutputDevice: (server, a) => server.update({ outputDevice: a.device }),
  setEchoCancellation: (server, a) => server.update({ echoCancellation: a.on }),
  refreshDevices: (server) => server.update(),
  startMicTest: (server) => {
    const v = server.view;
    if (v.conn.kind !== "connected" || v.channel !== null || v.screen !== "main" || v.micTest) return;
    server.state.micTestEnds = server.elapsed() + MIC_TEST_MS;
    server.update({ micTest: true, micTestHear: false });
  },
  stopMicTest: (server) => {
    if (!server.view.micTest) return;
    server.state.micTestEnds = null;
    server.update({ micTest: false });
  },
  setMicTestHear: (server, a) => {
    if (server.view.micTest) server.update({ micTestHear: a.on });
  },
};
