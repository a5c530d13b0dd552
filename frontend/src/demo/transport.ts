// The transport of the demo mode: the same operations as the shell's, answered by the demo server.
import type { Transport } from "../bridge/transport";
import type { View } from "../store/view";
import type { DemoServer } from "./server";
import { startDemoServer } from "./start";
import { drop } from "./connection";
import { DemoUpdater } from "./updates";
import { attachDemoFile, sayAs } from "./chat";
import { demoPicture } from "./pictures";
import { demoPhotoAddress, setDemoPhoto } from "./photo";
import { setFrameSink } from "./video";

/** The page-global handle of the demo, for demonstrations and tests. */
export interface DemoGlobal {
  /** Simulates a lost connection (only while connected). */
  drop(): void;
  /** The demo server's current View. */
  view(): View;
  /** Publishes a View with these fields replaced (for demonstrations and measurements). */
  publish(change: Partial<View>): void;
  /** Another user of the demo posts `text` in `channel` now, as a background message would. */
  say(channel: number, name: string, text: string): void;
}

declare global {
  interface Window {
    __openedLinks?: string[];
    __mock?: DemoGlobal;
  }
}

/**
 * Creates the demo transport over `server` (by default a new demo server for the page's address,
 * which also installs the page-global `__mock`).
 */
export function createDemoTransport(server?: DemoServer): Transport & { server: DemoServer; updater: DemoUpdater } {
  if (!server) {
    server = startDemoServer(new URLSearchParams(globalThis.location?.search ?? ""));
    const s = server;
    (globalThis as unknown as Window).__mock = { drop: () => drop(s), view: () => s.view, publish: (change) => s.update(change), say: (channel, name, text) => sayAs(s, channel, name, text) };
  }
  const demo = server;
  const updater = new DemoUpdater(demo.state.scenario.update, demo.clock);
  const nothing = (): void => {};
  return {
    kind: "mock",
    can: { popOut: false, nativeVideo: false, nativeMeters: false, softwareDrawing: false, simulated: true },
    server: demo,
    updater,
    onState: (cb) => demo.onState(cb),
    onLevels: (cb) => demo.onLevels(cb),
    onChatRestore: (cb) => demo.onChatRestore(cb),
    onUpdate: (cb) => updater.subscribe(cb),
    checkForUpdate: () => updater.check(),
    installUpdate: () => updater.install(),
    // Attached pictures are shown as drawn ones: the page's policy admits no blob: addresses.
    attachFile: (file) => attachDemoFile(demo, { name: file.name, size: file.size, type: file.type }),
    setAvatarPhoto: (file) => setDemoPhoto(demo, file),
    fileUrl: (fileId) => demoPicture(fileId),
    photoUrl: (personId, photoKey) => demoPhotoAddress(photoKey) || `data:,photo-${personId}-${photoKey}`,
    openFile: (fileId) => console.info("mock openFile", fileId),
    openLink(url) {
      const w = globalThis as unknown as Window;
      (w.__openedLinks ??= []).push(url);
      console.info("mock openLink", url);
    },
    onVideoFrame(cb) {
      setFrameSink(demo, cb);
      return Promise.resolve(true);
    },
    videoCameras: nothing,
    popOutScreen: nothing,
    closeScreenPopout: nothing,
    onScreenPopout: () => nothing,
    compactMode(on) {
      const url = new URL(globalThis.location.href);
      if (on) url.searchParams.set("window", "compact");
      else url.searchParams.delete("window");
      globalThis.location.assign(url.toString());
    },
    onCompactMode: () => nothing,
    nativeVideoLayout: () => Promise.resolve(),
    nativeMeters: () => Promise.resolve(),
    onNativeVideo: () => nothing,
    dispatch: (action) => demo.dispatch(action),
  };
}
