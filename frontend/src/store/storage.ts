// Local storage that never stops the page: reads fall back to null and writes are dropped when the
// storage is disabled or full.

/** The stored text of `key`, or null when missing or unreadable. */
export function readRaw(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Stores `value` under `key`; a failing write is ignored. */
export function writeRaw(key: string, value: string): void {
  try {
    globalThis.localStorage?.setItem(key, value);
  } catch {
    // Storage disabled or full: the preference lasts until the page is reloaded.
  }
}
