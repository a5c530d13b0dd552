// The transport of the demo mode: the same operations as the shell's, answered by the demo server.
import type { Transport } from "../bridge/transport";
import type { UpdateStatus } from "../store/view";
import { DemoServer } from "./server";

declare global {
  interface Window {
    __openedLinks?: string[];
  }
}

/** Creates the demo transport over `server` (a new demo server for the page's address by default). */
export function createDemoTransport(server = new DemoServer(new URLSearchParams(globalThis.location?.search ?? ""))): Transport & {
  server: DemoServer;
} {
  const nothing = (): void => {};
  return {
    kind: "mock",
    server,
    onState: (cb) => server.onState(cb),
    onLevels: (cb) => server.onLevels(cb),
    onChatRestore: (cb) => server.onChatRestore(cb),
    onUpdate(cb: (status: UpdateStatus) => void) {
      cb({ kind: "idle" });
      return nothing;
    },
    checkForUpdate: nothing,
    installUpdate: nothing,
    attachFile: nothing,
    setAvatarPhoto: nothing,
    fileUrl: (fileId) => `data:,file-${fileId}`,
    photoUrl: (personId, photoKey) => `data:,photo-${personId}-${photoKey}`,
    openFile: (fileId) => console.info("mock openFile", fileId),
    openLink(url) {
      const w = globalThis as unknown as Window;
      (w.__openedLinks ??= []).push(url);
      console.info("mock openLink", url);
    },
    onVideoFrame: () => Promise.resolve(),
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
    onNativeVideo: () => nothing,
    dispatch: (action) => server.dispatch(action),
  };
}
