// A scriptable stand-in for the shell's script bridge: every command call and listener registration
// is held until the test settles it, so tests can order replies, events and cancellations exactly.
import type { ShellBridge, ShellChannel, ShellWindow } from "../bridge/shell-api";

export interface Call {
  command: string;
  args: unknown;
  headers?: Record<string, string>;
  resolve(value: unknown): void;
  reject(error: Error): void;
}

export interface Registration {
  event: string;
  target: "any" | "window";
  handler: (payload: unknown) => void;
  removed: boolean;
  confirm(): void;
}

/** Lets pending promise callbacks run. */
export const flush = () => new Promise<void>((r) => setTimeout(r, 0));

export class FakeShell implements ShellBridge {
  readonly label = "main";
  readonly calls: Call[] = [];
  readonly registrations: Registration[] = [];
  readonly closed: string[] = [];
  windows = new Set<string>();
  /** Confirm listener registrations at once (true) or only when the test calls confirm(). */
  autoConfirm = true;

  invoke(command: string, args?: unknown, options?: { headers?: Record<string, string> }): Promise<unknown> {
    return new Promise((resolve, reject) => {
      this.calls.push({ command, args, headers: options?.headers, resolve, reject });
    });
  }

  listen(event: string, handler: (payload: unknown) => void, options?: { target?: "any" | "window" }): Promise<() => void> {
    return new Promise((resolve) => {
      const reg: Registration = {
        event,
        target: options?.target ?? "any",
        handler,
        removed: false,
        confirm: () => resolve(() => (reg.removed = true)),
      };
      this.registrations.push(reg);
      if (this.autoConfirm) reg.confirm();
    });
  }

  /** Emits an event to every registered, not removed listener of that name. */
  emit(event: string, payload: unknown = null): void {
    for (const r of this.registrations) if (r.event === event && !r.removed) r.handler(payload);
  }

  channel(onMessage: (data: ArrayBuffer) => void): ShellChannel & { send(data: ArrayBuffer): void } {
    const id = 7;
    return { id, toJSON: () => ({ __channel: id }), send: onMessage };
  }

  window(label: string): Promise<ShellWindow | null> {
    if (!this.windows.has(label)) return Promise.resolve(null);
    return Promise.resolve({ label, close: async () => void this.closed.push(label) });
  }

  convertFileSrc(path: string, scheme: string): string {
    return `${scheme}://localhost/${encodeURIComponent(path)}`;
  }

  /** The calls of one command, in order. */
  callsOf(command: string): Call[] {
    return this.calls.filter((c) => c.command === command);
  }
}
