// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { AnimatePresence, MotionGlobalConfig } from "motion/react";
import { afterEach, beforeAll, describe, expect, test, vi } from "vitest";
import { entryScore, rankEntries, scoreText } from "./score";
import { paletteEntries, type PaletteHost } from "./entries";
import { CommandPalette } from "./CommandPalette";
import { startDemoServer } from "../demo/start";
import { fakeClock } from "../test/demo-clock";
import { installDemoTransport } from "../test/demo-transport";
import type { Action, View } from "../store/view";

beforeAll(() => {
  installDemoTransport();
  MotionGlobalConfig.skipAnimations = true;
  Element.prototype.scrollIntoView = () => {};
});
afterEach(cleanup);

describe("scoring", () => {
  test.each([
    ["lobby", "lo", 3],
    ["join lobby", "lob", 2], // after a space
    ["open #genel", "gen", 2], // after "#"
    ["voice · mute", "mute", 2], // after "·"
    ["transmit: push-to-talk (space)", "space", 2], // after "("
    ["push-to-talk", "talk", 2], // after "-"
    ["deafen (hear nothing)", "hear no", 2],
    ["theme: dark", "ark", 1],
    ["theme: dark", "tmd", 0.5],
    ["theme: dark", "dk", 0.5],
    ["theme: dark", "kd", 0],
    ["theme: dark", "x", 0],
  ])("%s for %s scores %s", (text, query, want) => {
    expect(scoreText(text, query)).toBe(want);
  });

  test.each([
    // The leading "open ", "join " or "you're in " and a "#" are not part of what is matched first.
    [{ label: "Open #genel", group: "Channels" }, "gen", 3],
    [{ label: "Join Gaming", group: "Channels" }, "gam", 3],
    [{ label: "You're in Lobby", group: "Channels" }, "LOB ", 3],
    [{ label: "Open #genel", group: "Channels" }, "open", 3],
    // The group counts at 0.9.
    [{ label: "Mute microphone", group: "Voice" }, "voice", 2.7],
    [{ label: "Mute microphone", group: "Voice" }, "voice mute", 2.7],
    [{ label: "Deafen (hear nothing)", group: "Voice" }, "vdf", 0.45],
    [{ label: "Disconnect", group: "App" }, "   ", 0],
  ])("%o for %j scores %s", (entry, query, want) => {
    expect(entryScore(entry, query)).toBe(want);
  });

  test("results are ordered by score with ties in entry order, and entries scoring 0 are left out", () => {
    const entries = [
      { label: "Atomic", group: "App" }, // 1 ("mic" inside a word)
      { label: "Microphone test", group: "App" }, // 3
      { label: "Refresh mic", group: "App" }, // 2
      { label: "Theme: Dark", group: "Theme" }, // 0
      { label: "Mic check", group: "App" }, // 3
      { label: "My input check", group: "App" }, // 0.5
    ];
    expect(rankEntries(entries, "mic").map((e) => e.label)).toEqual(["Microphone test", "Mic check", "Refresh mic", "Atomic", "My input check"]);
    expect(rankEntries(entries, "")).toBe(entries);
  });
});

interface Recorded {
  actions: Action[];
  calls: string[];
}

function demoView(connectedTo: "idle" | "connected" | "lobby"): View {
  vi.useFakeTimers();
  try {
    const s = startDemoServer(new URLSearchParams(), fakeClock(3));
    if (connectedTo !== "idle") {
      s.dispatch({ type: "connect", server: s.view.server, name: s.view.name, token: "" });
      vi.advanceTimersByTime(1200);
      if (connectedTo === "connected") s.dispatch({ type: "leave" });
    }
    return s.view;
  } finally {
    vi.useRealTimers();
  }
}

function host(view: View, rec: Recorded, extra: Partial<PaletteHost> = {}): PaletteHost {
  const call = (name: string) => () => void rec.calls.push(name);
  return {
    view,
    simulated: true,
    modKey: "Ctrl",
    now: () => Date.UTC(2026, 2, 28, 22, 59, 0), // 23:59 in Berlin, the night before summer time
    dispatch: (a) => void rec.actions.push(a),
    openSettings: (s) => void rec.calls.push(`settings:${s}`),
    openShortcuts: call("shortcuts"),
    callChatOpen: false,
    toggleCallChat: call("chat"),
    setTheme: (t) => void rec.calls.push(`theme:${t}`),
    cameraToggle: call("camera"),
    shareToggle: call("share"),
    compactMode: call("compact"),
    searchMessages: call("search"),
    dropConnection: call("drop"),
    ...extra,
  };
}

const COMMANDS = ["mute", "deafen", "tx-open", "tx-vad", "tx-ptt", "ns-off", "ns-light", "ns-strong", "test", "settings", "shortcuts", "devices", "theme-system", "theme-light", "theme-dark", "notif-hour", "notif-morning", "notif-manual", "notif-settings"];

describe("entries", () => {
  test("while not connected only the entries that need no connection appear, without Disconnect", () => {
    const ids = paletteEntries(host(demoView("idle"), { actions: [], calls: [] })).map((e) => e.id);
    expect(ids).toEqual(COMMANDS);
    // A build without a suppressor does not offer it.
    const lacking = { ...demoView("idle"), nsUnavailable: [{ mode: "strong" as const, reason: "not built in" }] };
    expect(paletteEntries(host(lacking, { actions: [], calls: [] })).map((e) => e.id)).toEqual(COMMANDS.filter((id) => id !== "ns-strong"));
  });

  test("connected in a call: channels (unread first), people (in a channel first), offline people, search, commands, call entries", () => {
    const v = demoView("lobby");
    const entries = paletteEntries(host(v, { actions: [], calls: [] }));
    const ids = entries.map((e) => e.id);
    const textIds = v.channels.filter((c) => c.kind === "text").map((c) => c.id);
    const unread = v.channels.filter((c) => c.kind === "text" && c.unread > 0 && c.notify !== "off" && c.id !== v.openText).map((c) => c.id);
    expect(unread.length).toBeGreaterThan(0);
    const channelIds = ids.filter((id) => id.startsWith("join-")).map((id) => Number(id.slice(5)));
    expect(channelIds.slice(0, unread.length)).toEqual(unread);
    expect(channelIds.slice(0, textIds.length).sort()).toEqual([...textIds].sort());
    expect(entries.filter((e) => e.unread).map((e) => e.id)).toEqual(unread.map((id) => `join-${id}`));
    const lobby = entries.find((e) => e.id === `join-${v.channel}`)!;
    expect(lobby.label).toBe("You're in Lobby");
    expect(entries.find((e) => e.label === "Join Echo test (echo)")).toBeDefined();
    expect(entries.find((e) => e.id === "join-10")!.label).toBe("Open #genel");

    const people = entries.filter((e) => e.group === "People");
    const online = people.filter((e) => e.id.startsWith("person-"));
    const inChannel = online.filter((e) => e.detail !== "online");
    expect(online.slice(0, inChannel.length)).toEqual(inChannel);
    expect(inChannel.find((e) => e.label === "Quenra")!.detail).toBe("with you in Lobby");
    expect(inChannel.find((e) => e.label === "Pennu")!.detail).toBe("in Gaming");
    expect(people.filter((e) => e.id.startsWith("offline-")).map((e) => [e.label, e.detail])).toEqual([["Jessek", "offline"]]);
    expect(people.some((e) => e.label === v.name)).toBe(false);

    const tail = ids.slice(ids.indexOf("search"));
    expect(tail).toEqual(["search", ...COMMANDS, "chat", "compact", "camera", "share", "leave", "disc", "drop"]);
  });

  test("connected in no channel: no call entries; a shell page has no demo entry", () => {
    const ids = paletteEntries(host(demoView("connected"), { actions: [], calls: [] }, { simulated: false })).map((e) => e.id);
    expect(ids.slice(ids.indexOf("notif-settings"))).toEqual(["notif-settings", "disc"]);
  });

  test("each command entry sends its action or calls its handler", () => {
    const rec: Recorded = { actions: [], calls: [] };
    const v = demoView("lobby");
    const open = { ...v, openText: 10 };
    const run = (view: View, id: string, extra: Partial<PaletteHost> = {}) => paletteEntries(host(view, rec, extra)).find((e) => e.id === id)!.run();
    for (const id of ["mute", "deafen", "tx-open", "tx-vad", "tx-ptt", "ns-off", "ns-light", "ns-strong", "test", "devices", "notif-hour", "notif-morning", "notif-manual", "leave", "disc"]) run(v, id);
    run(open, "back");
    run({ ...v, notifications: { ...v.notifications, paused: true, pausedUntil: null } }, "notif-resume");
    run(v, "join-2");
    run(v, "person-5");
    expect(rec.actions).toEqual([
      { type: "toggleMute" },
      { type: "toggleDeafen" },
      { type: "setTransmit", mode: "open" },
      { type: "setTransmit", mode: "voiceActivity" },
      { type: "setTransmit", mode: "pushToTalk" },
      { type: "setNs", ns: "off" },
      { type: "setNs", ns: "light" },
      { type: "setNs", ns: "strong" },
      { type: "openVoiceTest" },
      { type: "refreshDevices" },
      { type: "pauseNotifications", until: Date.UTC(2026, 2, 28, 23, 59, 0) / 1000 },
      // 23:59 on the 28th: 08:00 of the next calendar day (summer time by then), not eight hours later.
      { type: "pauseNotifications", until: Date.UTC(2026, 2, 29, 6, 0, 0) / 1000 },
      { type: "pauseNotifications", until: null },
      { type: "leave" },
      { type: "disconnect" },
      { type: "showVoiceChat" },
      { type: "resumeNotifications" },
      { type: "join", channelId: 2 },
      { type: "join", channelId: 2 },
    ]);
    for (const id of ["settings", "notif-settings", "shortcuts", "theme-dark", "chat", "compact", "camera", "share", "drop"]) run(v, id);
    expect(rec.calls).toEqual(["settings:audio", "settings:notifications", "shortcuts", "theme:dark", "chat", "compact", "camera", "share", "drop"]);
    expect(paletteEntries(host(v, rec, { callChatOpen: true })).find((e) => e.id === "chat")!.label).toBe("Hide call chat");
  });

  test("search messages opens the first text channel when none is open, then asks for the search box", () => {
    const rec: Recorded = { actions: [], calls: [] };
    const v = demoView("connected");
    paletteEntries(host({ ...v, openText: null }, rec)).find((e) => e.id === "search")!.run();
    paletteEntries(host({ ...v, openText: 11 }, rec)).find((e) => e.id === "search")!.run();
    expect(rec.actions).toEqual([{ type: "openText", channelId: v.channels.find((c) => c.kind === "text")!.id }]);
    expect(rec.calls).toEqual(["search", "search"]);
  });
});

describe("dialog", () => {
  function Harness({ view, rec }: { view: View; rec: Recorded }) {
    const [open, setOpen] = useState(true);
    const [other, setOther] = useState(false);
    return (
      <>
        <button data-testid="before">before</button>
        <button data-testid="reopen" onClick={() => setOpen(true)}>
          reopen
        </button>
        {other && <div data-testid="other-dialog" />}
        <AnimatePresence>
          {open && (
            <CommandPalette
              returnFocus={null}
              onClose={() => {
                rec.calls.push(`close:${open}`);
                setOpen(false);
              }}
              host={host(view, rec, {
                openSettings: (s) => {
                  rec.calls.push(`settings:${s}`);
                  setOther(true);
                },
              })}
            />
          )}
        </AnimatePresence>
      </>
    );
  }

  const selectedId = () => document.querySelector("[role=option][aria-selected=true]")?.getAttribute("data-entry");

  test("the selection starts on the first unread entry, returns to the first on each query change, and stops at the ends", () => {
    const rec: Recorded = { actions: [], calls: [] };
    const v = demoView("lobby");
    render(<Harness view={v} rec={rec} />);
    expect(selectedId()).toBe("join-10");
    const input = screen.getByRole("combobox", { name: "Search commands" });
    fireEvent.keyDown(input, { key: "ArrowUp" });
    expect(selectedId()).toBe(document.querySelector("[role=option]")!.getAttribute("data-entry"));
    fireEvent.change(input, { target: { value: "theme" } });
    expect(selectedId()).toBe("theme-system");
    for (let k = 0; k < 5; k++) fireEvent.keyDown(input, { key: "ArrowDown" });
    expect(selectedId()).toBe("theme-dark");
    fireEvent.mouseMove(document.querySelector("[data-entry=theme-light]")!);
    expect(selectedId()).toBe("theme-light");
    fireEvent.change(input, { target: { value: "zzzz" } });
    expect(screen.getByRole("listbox", { name: "Results" }).textContent).toBe("No matches");
    fireEvent.keyDown(input, { key: "Enter" });
    expect(rec.calls).toEqual([]);
  });

  test("headings show only without a query; while searching each row names its group", () => {
    render(<Harness view={demoView("idle")} rec={{ actions: [], calls: [] }} />);
    const list = screen.getByRole("listbox", { name: "Results" });
    const headings = () => [...list.querySelectorAll(":scope > div > div:not([role])")].map((h) => h.textContent);
    expect(headings()).toEqual(["Voice", "Noise suppression", "App", "Theme", "Notifications"]);
    fireEvent.change(screen.getByRole("combobox"), { target: { value: "dark" } });
    expect(headings()).toEqual([]);
    expect(document.querySelector("[data-entry=theme-dark]")!.textContent).toContain("Theme");
  });

  test("Enter closes the palette before the entry runs", async () => {
    const rec: Recorded = { actions: [], calls: [] };
    render(<Harness view={demoView("idle")} rec={rec} />);
    fireEvent.change(screen.getByRole("combobox"), { target: { value: "open settings" } });
    fireEvent.keyDown(screen.getByRole("combobox"), { key: "Enter" });
    expect(rec.calls).toEqual(["close:true", "settings:audio"]);
    await act(() => new Promise((r) => setTimeout(r, 30)));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
