// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { StoreProvider, useView } from "./store";
import { usePref } from "./prefs";
import { emptyView } from "../demo/initial-view";
import { createDemoTransport } from "../demo/transport";
import { DemoServer } from "../demo/server";
import { MemoryStorage } from "../test/memory-storage";
import type { View } from "./view";

let storage: MemoryStorage;
beforeEach(() => {
  storage = new MemoryStorage();
  vi.stubGlobal("localStorage", storage);
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

function Name() {
  const view = useView();
  return <span data-testid="name">{view.serverName}</span>;
}

test("StoreProvider draws nothing until the first View, then every new View", () => {
  let deliver: (v: View) => void = () => {};
  const source = { ...createDemoTransport(), onState: (cb: (v: View) => void) => ((deliver = cb), () => {}) };
  const { container } = render(
    <StoreProvider source={source}>
      <Name />
    </StoreProvider>,
  );
  expect(container.innerHTML).toBe("");
  act(() => deliver({ ...emptyView(), serverName: "Homelab" }));
  expect(screen.getByTestId("name").textContent).toBe("Homelab");
  act(() => deliver({ ...emptyView(), serverName: "Attic" }));
  expect(screen.getByTestId("name").textContent).toBe("Attic");
});

test("the demo transport publishes its first View at once", () => {
  const server = new DemoServer(new URLSearchParams("fresh"));
  render(
    <StoreProvider source={createDemoTransport(server)}>
      <Name />
    </StoreProvider>,
  );
  expect(screen.getByTestId("name").textContent).toBe("");
  act(() => server.update({ serverName: "Homelab" }));
  expect(screen.getByTestId("name").textContent).toBe("Homelab");
  expect(server.view.server).toBe("");
});

test("useView outside StoreProvider fails with its text", () => {
  const err = vi.spyOn(console, "error").mockImplementation(() => {});
  expect(() => render(<Name />)).toThrow("useView outside StoreProvider");
  err.mockRestore();
});

function Layout({ id }: { id: string }) {
  const [value, set] = usePref("dovrin.stage.layout", "auto", (v): v is string => v === "auto" || v === "grid" || v === "speaker");
  return (
    <button data-testid={id} onClick={() => set("grid")}>
      {value}
    </button>
  );
}

test("usePref reads once, shows a new value at once and stores it as JSON; other instances see it when drawn afresh", () => {
  storage.data.set("dovrin.stage.layout", JSON.stringify("speaker"));
  const { unmount } = render(
    <>
      <Layout id="a" />
      <Layout id="b" />
    </>,
  );
  expect(screen.getByTestId("a").textContent).toBe("speaker");
  act(() => screen.getByTestId("a").click());
  expect(screen.getByTestId("a").textContent).toBe("grid");
  expect(screen.getByTestId("b").textContent).toBe("speaker");
  expect(storage.data.get("dovrin.stage.layout")).toBe('"grid"');
  unmount();
  render(<Layout id="c" />);
  expect(screen.getByTestId("c").textContent).toBe("grid");
});

test("usePref survives storage that cannot be written", () => {
  storage.failWrites = true;
  render(<Layout id="a" />);
  act(() => screen.getByTestId("a").click());
  expect(screen.getByTestId("a").textContent).toBe("grid");
});
