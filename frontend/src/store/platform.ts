// Facts about the platform the page runs on.

/** Whether the web view's platform string names a Mac. */
export function platformIsMac(platform: string | undefined = globalThis.navigator?.platform): boolean {
  return (platform ?? "").includes("Mac");
}

export const isMac = platformIsMac();
/** The command key's symbol or name: "⌘" on a Mac, else "Ctrl". */
export const modKey = isMac ? "⌘" : "Ctrl";
/** How the page names this computer. */
export const thisDevice = isMac ? "this Mac" : "this PC";
