// The command table of BRIDGE.md against what the shell transport sends: every command it calls is in
// the table with the arguments it is called with, every command in the table is called, and a failure
// goes where the table says. The shell's side holds its commands to the same table
// (tests/desktop/commands/bridge_table_test.cpp).
import { readFileSync } from "node:fs";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { FakeShell, flush } from "../test/fake-shell";
import { createShellTransport } from "./shell-transport";
import type { Transport } from "./transport";

/** How a command's arguments travel: none, JSON members by name, or a raw body with headers by name. */
interface Form {
  form: "none" | "json" | "raw";
  names: string[];
}
interface Row extends Form {
  failure: string;
}

/** The rows of the table under "Commands the page calls", by command. */
function commandTable(markdown: string): Map<string, Row> {
  const section = markdown.split(/^## /m).find((s) => s.startsWith("3. Commands the page calls"));
  if (!section) throw new Error("BRIDGE.md has no section of the commands the page calls");
  const lines = section.split("\n");
  const first = lines.findIndex((l) => l.startsWith("| command |"));
  const rows = new Map<string, Row>();
  for (const line of lines.slice(first + 2)) {
    if (!line.startsWith("|")) break;
    const [commands, args, , failure] = line.split("|").slice(1, -1).map((c) => c.trim());
    const ticked = (cell: string) => [...cell.matchAll(/`([^`]+)`/g)].map((m) => m[1]);
    const form = args === "none" ? "none" : args.startsWith("raw body") ? "raw" : "json";
    for (const command of ticked(commands)) rows.set(command, { form, names: form === "none" ? [] : ticked(args).sort(), failure });
  }
  return rows;
}

const table = commandTable(readFileSync(new URL("../../BRIDGE.md", import.meta.url), "utf8"));

// One use of every operation of the transport; the type asks for an entry for each one.
type Operation = { [K in keyof Transport]: Transport[K] extends (...args: never[]) => unknown ? K : never }[keyof Transport];
const file = () => new File([new Uint8Array([1])], "a.png", { type: "image/png" });
const uses: Record<Operation, (t: Transport) => unknown> = {
  onState: (t) => t.onState(() => {}),
  onLevels: (t) => t.onLevels(() => {}),
  onChatRestore: (t) => t.onChatRestore(() => {}),
  onUpdate: (t) => t.onUpdate(() => {}),
  checkForUpdate: (t) => t.checkForUpdate(),
  installUpdate: (t) => t.installUpdate(),
  attachFile: (t) => t.attachFile(file()),
  setAvatarPhoto: (t) => t.setAvatarPhoto(file()),
  fileUrl: (t) => t.fileUrl(1),
  photoUrl: (t) => t.photoUrl(1, "k"),
  openFile: (t) => t.openFile(1),
  openLink: (t) => t.openLink("https://x.test/"),
  onVideoFrame: (t) => t.onVideoFrame(() => {}),
  videoCameras: (t) => t.videoCameras([2]),
  popOutScreen: (t) => t.popOutScreen(),
  closeScreenPopout: (t) => t.closeScreenPopout(),
  onScreenPopout: (t) => t.onScreenPopout(() => {}),
  compactMode: (t) => t.compactMode(true),
  onCompactMode: (t) => t.onCompactMode(() => {}),
  nativeVideoLayout: (t) => t.nativeVideoLayout({ remove: [3] }),
  onNativeVideo: (t) => t.onNativeVideo(() => {}),
  nativeMeters: (t) => t.nativeMeters([]),
  dispatch: (t) => t.dispatch({ type: "join", channelId: 2 }),
};

function formOf(args: unknown, headers: Record<string, string> | undefined): Form {
  if (args === undefined) return { form: "none", names: [] };
  if (args instanceof ArrayBuffer || args instanceof Uint8Array) return { form: "raw", names: Object.keys(headers ?? {}).sort() };
  return { form: "json", names: Object.keys(args as object).sort() };
}

let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => void (warn = vi.spyOn(console, "warn").mockImplementation(() => {})));
afterEach(() => warn.mockRestore());

test("the transport calls exactly the table's commands, each with the table's arguments, and fails as the table says", async () => {
  const sent = new Map<string, Form>();
  for (const [operation, use] of Object.entries(uses)) {
    const shell = new FakeShell();
    const transport = createShellTransport(shell);
    const result = use(transport);
    // Whether the operation's own promise, if any, was refused.
    let refused = false;
    if (result instanceof Promise) result.catch(() => (refused = true));
    await flush();
    for (const call of [...shell.calls]) {
      const row = table.get(call.command);
      expect(row, `${operation} calls ${call.command}, which the table lacks`).toBeDefined();
      const form = formOf(call.args, call.headers);
      expect(form, `${operation}: ${call.command}`).toEqual({ form: row!.form, names: row!.names });
      sent.set(call.command, form);

      warn.mockClear();
      refused = false;
      call.reject(new Error("refused"));
      await flush();
      if (row!.failure.startsWith("warns")) {
        const label = /^warns "([^"]+)"/.exec(row!.failure)?.[1] ?? call.command;
        expect(warn.mock.calls.map((c: unknown[]) => c[0]), call.command).toEqual([label]);
      } else if (row!.failure.startsWith("ignores")) {
        expect(warn, call.command).not.toHaveBeenCalled();
      } else {
        // Left to the caller: the operation's promise is refused.
        expect(refused, call.command).toBe(true);
      }
    }
  }
  expect(Object.keys(uses).sort()).toEqual(Object.keys(createShellTransport(new FakeShell())).filter((k) => k !== "kind" && k !== "can").sort());
  expect([...sent.keys()].sort()).toEqual([...table.keys()].sort());
});
