// The script bridge that the desktop shell installs in every web view before the page's own script
// runs (written down in BRIDGE.md). The page reaches the shell only through this object.

/** An ordered binary message channel; pass it as a command argument (it serialises to its id). */
export interface ShellChannel {
  readonly id: number;
  toJSON(): { __channel: number };
}

/** A window of the application, found by its label. */
export interface ShellWindow {
  readonly label: string;
  close(): Promise<void>;
}

/** Raw bytes for a command that takes a body instead of JSON arguments. */
export type RawBody = ArrayBuffer | Uint8Array;

export interface InvokeOptions {
  /** Request headers sent with a raw body (values are visible ASCII). */
  headers?: Record<string, string>;
}

export interface ListenOptions {
  /** "any": events emitted to every window (the default); "window": only those addressed to this one. */
  target?: "any" | "window";
}

export interface ShellBridge {
  /** The label of this page's window: "main", "compact" or "screen". */
  readonly label: string;
  /** Whether the shell draws level meters over the page (the command `native_meters`). */
  readonly nativeMeters?: boolean;
  /** Whether the view is drawn without hardware GL, so that each composited frame is software GL. */
  readonly softwareDrawing?: boolean;
  /**
   * Calls a command with JSON arguments (an object) or a raw body with headers. Resolves with the
   * reply's JSON value (null for commands that return nothing); rejects with an Error whose message
   * is the command's failure text.
   */
  invoke(command: string, args?: Record<string, unknown> | RawBody, options?: InvokeOptions): Promise<unknown>;
  /**
   * Registers a listener for a named event; the payload reaches the handler already decoded from
   * JSON. Resolves, once the listener is registered, with the function that removes it.
   */
  listen(event: string, handler: (payload: unknown) => void, options?: ListenOptions): Promise<() => void>;
  /** Creates a binary message channel whose messages reach `onMessage` in the order sent. */
  channel(onMessage: (data: ArrayBuffer) => void): ShellChannel;
  /** Finds the window with this label; null when there is none. */
  window(label: string): Promise<ShellWindow | null>;
  /** The URL of `path` on the custom scheme `scheme` ("dovrinfile", "dovrinavatar"). */
  convertFileSrc(path: string, scheme: string): string;
}

/**
 * The reply of the command `latest`: the slot's newest snapshot numbered `seq`, or null when it holds
 * none newer than `seen`. For "state" it may come as a change against the snapshot `base` the page
 * said it holds (`seen`): `change` gives the members that differ whole, `rows` the lists of records
 * that differ as rows, each a run `[i, n]` of the held list's records or a record given whole
 * (BRIDGE.md). The page checks every part before it trusts it.
 */
export type LatestReply =
  | { seq: number; value: unknown }
  | ChangeReply
  | null;

export interface ChangeReply {
  seq: number;
  base: number;
  change: Record<string, unknown>;
  rows: Record<string, unknown[]>;
}

/** The name of the global the shell installs. */
export const SHELL_GLOBAL = "__DOVRIN_SHELL__";

/** The shell's bridge when the page runs inside the shell, else null. */
export function findShellBridge(scope: object = globalThis): ShellBridge | null {
  const bridge = (scope as Record<string, unknown>)[SHELL_GLOBAL];
  return bridge && typeof bridge === "object" ? (bridge as ShellBridge) : null;
}
