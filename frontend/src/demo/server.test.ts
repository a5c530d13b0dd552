import { describe, expect, test, vi } from "vitest";
import { DemoServer, type DemoHandlers } from "./server";
import { DEMO_NAME, DEMO_SERVER } from "./initial-view";
import { createDemoTransport } from "./transport";
import type { View } from "../store/view";

describe("demo server", () => {
  test("the first View: the demo's settings; fresh leaves server and name empty", () => {
    const v = new DemoServer(new URLSearchParams()).view;
    expect([v.version, v.screen, v.conn.kind, v.server, v.name, v.avatar, v.ns, v.soundVolume]).toEqual([
      "0.1.0", "connect", "idle", DEMO_SERVER, DEMO_NAME, 1, "strong", 0.6,
    ]);
    expect(v.inputs).toEqual(["Built-in Audio Analog Stereo", "USB Headset Mono", "USB Microphone Analog Stereo"]);
    expect(v.nativeVideoSupported).toBe(false);
    const fresh = new DemoServer(new URLSearchParams("fresh&nomic")).view;
    expect([fresh.server, fresh.name, fresh.inputs]).toEqual(["", "", []]);
  });

  test("subscribers get the View at once and after every change, each time a new object", () => {
    const server = new DemoServer(new URLSearchParams());
    const seen: View[] = [];
    const cancel = server.onState((v) => seen.push(v));
    server.dispatch({ type: "setTransmit", mode: "pushToTalk" });
    server.dispatch({ type: "setPttKey", key: "F13" });
    server.dispatch({ type: "pttDown" });
    cancel();
    server.dispatch({ type: "pttUp" });
    expect(seen).toHaveLength(4);
    expect(new Set(seen).size).toBe(4);
    expect([seen[3].transmit, seen[3].pttKey, seen[3].pttKeyActive, seen[3].pttHeld]).toEqual(["pushToTalk", "F13", true, true]);
    expect(server.view.pttHeld).toBe(false);
  });

  test("settings flags, clamps, and actions without a handler change nothing", () => {
    const server = new DemoServer(new URLSearchParams());
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    const before = server.view;
    server.dispatch({ type: "typing" });
    server.dispatch({ type: "levelsWanted", wanted: false });
    expect(server.view).toBe(before);
    expect(server.levelsWanted).toBe(false);
    server.dispatch({ type: "setVadThreshold", db: -99, commit: false });
    expect(server.view.vadThresholdDb).toBe(-70);
    server.dispatch({ type: "setSoundVolume", volume: 0.25, commit: true });
    expect(info).toHaveBeenCalledWith("[mock] sound sample at 25%");
    server.dispatch({ type: "setDockBadge", on: false });
    expect(server.view.notifications).toMatchObject({ dockBadge: false, desktop: true });
    expect(server.received.map((a) => a.type)).toContain("typing");
    info.mockRestore();
  });

  test("later handler tables extend the server", () => {
    const chat: DemoHandlers = { sendChat: (s, a) => s.update({ chatSeq: s.view.chatSeq + a.text.length }) };
    const server = new DemoServer(new URLSearchParams(), [chat]);
    server.dispatch({ type: "sendChat", text: "hej" });
    expect(server.view.chatSeq).toBe(3);
  });

  test("the demo transport: kind mock, opened links recorded", () => {
    const t = createDemoTransport(new DemoServer(new URLSearchParams()));
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    expect(t.kind).toBe("mock");
    t.openLink("https://example.test/");
    expect((globalThis as { __openedLinks?: string[] }).__openedLinks).toEqual(["https://example.test/"]);
    expect(info).toHaveBeenCalledWith("mock openLink", "https://example.test/");
    info.mockRestore();
  });
});
