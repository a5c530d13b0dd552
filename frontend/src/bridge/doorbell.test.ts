import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { startDoorbellPull } from "./doorbell";
import { FakeShell, flush } from "../test/fake-shell";

let shell: FakeShell;
let got: unknown[];
let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  shell = new FakeShell();
  got = [];
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => warn.mockRestore());

const latest = () => shell.callsOf("latest");
const start = () => startDoorbellPull(shell, "state", (v) => got.push(v));

describe("doorbell pull", () => {
  test("pulls once at once with seen 0, then on every ring, with the last delivered seq", async () => {
    start();
    expect(latest().map((c) => c.args)).toEqual([{ kind: "state", seen: 0 }]);
    latest()[0].resolve({ seq: 4, value: { n: 4 } });
    await flush();
    expect(got).toEqual([{ n: 4 }]);
    shell.emit("state");
    expect(latest()[1].args).toEqual({ kind: "state", seen: 4 });
  });

  test("rings during a pull coalesce into exactly one more pull", async () => {
    start();
    shell.emit("state");
    shell.emit("state", { ignored: true });
    shell.emit("state");
    expect(latest()).toHaveLength(1);
    latest()[0].resolve({ seq: 1, value: "a" });
    await flush();
    expect(latest()).toHaveLength(2);
    expect(latest()[1].args).toEqual({ kind: "state", seen: 1 });
    latest()[1].resolve({ seq: 3, value: "c" });
    await flush();
    expect(latest()).toHaveLength(2);
    expect(got).toEqual(["a", "c"]);
  });

  test.each([
    ["null", null],
    ["a record without seq", { value: 1 }],
    ["a record without value", { seq: 9 }],
    ["a number", 5],
  ])("a reply of %s delivers nothing and keeps seen", async (_, reply) => {
    start();
    latest()[0].resolve(reply);
    await flush();
    expect(got).toEqual([]);
    shell.emit("state");
    expect(latest()[1].args).toEqual({ kind: "state", seen: 0 });
  });

  test("a failed pull warns with the slot's name and still lets the next ring pull", async () => {
    start();
    shell.emit("state");
    latest()[0].reject(new Error("no window"));
    await flush();
    expect(warn).toHaveBeenCalledWith("latest", "state", expect.any(Error));
    expect(latest()).toHaveLength(2);
  });

  test("a reply after cancelling is dropped and starts no follow-up pull", async () => {
    const cancel = start();
    shell.emit("state");
    cancel();
    latest()[0].resolve({ seq: 1, value: "late" });
    await flush();
    expect(got).toEqual([]);
    expect(latest()).toHaveLength(1);
    expect(shell.registrations[0].removed).toBe(true);
    shell.emit("state");
    expect(latest()).toHaveLength(1);
  });

  test("slots are independent", async () => {
    startDoorbellPull(shell, "levels", (v) => got.push(v));
    start();
    shell.emit("levels");
    expect(latest().map((c) => c.args)).toEqual([
      { kind: "levels", seen: 0 },
      { kind: "state", seen: 0 },
    ]);
  });
});

describe("doorbell rings that carry the snapshot", () => {
  test("are delivered at once without a pull; a later plain ring pulls with their seq", async () => {
    start();
    latest()[0].resolve(null);
    await flush();
    shell.emit("state", { seq: 2, value: "b" });
    shell.emit("state", { seq: 3, value: "c" });
    expect(got).toEqual(["b", "c"]);
    expect(latest()).toHaveLength(1);
    shell.emit("state");
    expect(latest()[1].args).toEqual({ kind: "state", seen: 3 });
  });

  test.each([
    ["the same", 5],
    ["an older", 4],
  ])("one carrying %s snapshot than the last delivered is dropped", async (_, seq) => {
    start();
    latest()[0].resolve({ seq: 5, value: "e" });
    await flush();
    shell.emit("state", { seq, value: "old" });
    expect(got).toEqual(["e"]);
  });

  test("a pull on its way that answers what a ring already carried, or older, delivers nothing", async () => {
    start();
    shell.emit("state", { seq: 7, value: "g" });
    latest()[0].resolve({ seq: 6, value: "f" });
    await flush();
    expect(got).toEqual(["g"]);
    shell.emit("state");
    expect(latest()[1].args).toEqual({ kind: "state", seen: 7 });
    latest()[1].resolve({ seq: 8, value: "h" });
    await flush();
    expect(got).toEqual(["g", "h"]);
  });
});

describe("doorbell replies that give the snapshot as a change", () => {
  // The subscriber's rebuild: the change's member `n` over the last delivered snapshot, or an error.
  const rebuild = (change: unknown): unknown => {
    const c = change as { change: { n?: unknown } };
    if (typeof c.change?.n !== "number") throw new Error("does not read");
    return { n: c.change.n, was: got[got.length - 1] };
  };
  const startRebuilding = () => startDoorbellPull(shell, "state", (v) => got.push(v), rebuild);
  const changeReply = (seq: number, base: unknown, n: unknown) => ({ seq, base, change: { n }, rows: {} });

  test("a change against the last delivered snapshot is rebuilt, delivered and becomes seen", async () => {
    startRebuilding();
    latest()[0].resolve({ seq: 3, value: "c" });
    await flush();
    shell.emit("state");
    latest()[1].resolve(changeReply(5, 3, 5));
    await flush();
    expect(got).toEqual(["c", { n: 5, was: "c" }]);
    shell.emit("state");
    expect(latest()[2].args).toEqual({ kind: "state", seen: 5 });
    expect(warn).not.toHaveBeenCalled();
  });

  test.each([
    ["that does not rebuild", changeReply(5, 3, "five")],
    ["against another snapshot", changeReply(5, 2, 5)],
    ["against a base that is no number", changeReply(5, "3", 5)],
  ])("a change %s is dropped with a warning, and the next pull asks for the whole snapshot", async (_, reply) => {
    startRebuilding();
    latest()[0].resolve({ seq: 3, value: "c" });
    await flush();
    shell.emit("state");
    latest()[1].resolve(reply);
    await flush();
    expect(got).toEqual(["c"]);
    expect(warn).toHaveBeenCalledWith("latest", "state", "change", expect.any(Error));
    expect(latest()).toHaveLength(3);
    expect(latest()[2].args).toEqual({ kind: "state", seen: 0 });
    latest()[2].resolve({ seq: 6, value: "f" });
    await flush();
    expect(got).toEqual(["c", "f"]);
    shell.emit("state");
    expect(latest()[3].args).toEqual({ kind: "state", seen: 6 });
  });

  test("a change answering a pull that held nothing, or a subscriber without rebuild, is dropped without asking again", async () => {
    startRebuilding();
    latest()[0].resolve(changeReply(2, 0, 2));
    await flush();
    startDoorbellPull(shell, "levels", (v) => got.push(v));
    latest()[1].resolve(changeReply(2, 0, 2));
    await flush();
    expect(got).toEqual([]);
    expect(latest()).toHaveLength(2);
    expect(warn).toHaveBeenCalledTimes(2);
  });
});
