// @vitest-environment jsdom
// What the user is told where they look when the composer refuses: a file too big, a text too long.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MotionGlobalConfig } from "motion/react";
import { afterEach, beforeAll, beforeEach, expect, test, vi } from "vitest";
import { emptyView } from "../demo/initial-view";
import { createDemoTransport } from "../demo/transport";
import { StoreProvider } from "../store/store";
import type { Action, UploadView, View } from "../store/view";
import { installDemoTransport } from "../test/demo-transport";
import { MemoryStorage } from "../test/memory-storage";
import { Composer } from "./Composer";
import type { RefusedUploads } from "./useRefusedUploads";
import { UploadChips } from "./UploadChips";

const sent: Action[] = [];
beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
  installDemoTransport().dispatch = (a) => void sent.push(a);
});
beforeEach(() => vi.stubGlobal("localStorage", new MemoryStorage()));
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  sent.length = 0;
});

test("a refused attachment says why on its chip, not only in its tooltip", () => {
  const uploads: UploadView[] = [
    { key: -1, name: "backup.iso", size: 104_857_600, sent: 0, done: false, error: "bigger than 25 MB" },
    { key: 2, name: "notes.txt", size: 2048, sent: 2048, done: true, error: null },
  ];
  const { container } = render(<UploadChips uploads={uploads} onRemove={() => {}} />);
  const chip = (name: string) => container.querySelector<HTMLElement>(`[data-upload='${name}']`)!;
  expect(chip("backup.iso").textContent).toBe("backup.isobigger than 25 MB");
  expect(chip("backup.iso").title).toBe("backup.iso: bigger than 25 MB");
  expect(chip("notes.txt").textContent).toBe("notes.txt2 KB");
});

test("a text over the limit says so beside the counter, and Enter sends nothing", () => {
  const view: View = { ...emptyView(), conn: { kind: "connected", attempt: null, retryInSecs: null }, channel: 1, chatTarget: 1, chatMaxChars: 2000 };
  const files: RefusedUploads = { uploads: [], attach: () => {}, remove: () => {}, clear: () => {} };
  let deliver: (v: View) => void = () => {};
  const source = { ...createDemoTransport(), onState: (cb: (v: View) => void) => ((deliver = cb), () => {}) };
  render(
    <StoreProvider source={source}>
      <Composer variant="panel" toast={() => {}} files={files} />
    </StoreProvider>,
  );
  act(() => deliver(view));
  const box = screen.getByLabelText("Chat message") as HTMLTextAreaElement;
  fireEvent.change(box, { target: { value: "a".repeat(108_000), selectionStart: 108_000 } });
  expect(document.querySelector("[data-chars-left]")?.textContent).toBe("-106000");
  expect(document.querySelector("[data-too-long]")?.textContent).toBe("Too long to send: at most 2000 characters");
  fireEvent.keyDown(box, { key: "Enter" });
  expect(sent.filter((a) => a.type === "sendChat")).toEqual([]);
  fireEvent.change(box, { target: { value: "a".repeat(2000), selectionStart: 2000 } });
  expect(document.querySelector("[data-too-long]")).toBeNull();
  expect(document.querySelector("[data-chars-left]")?.textContent).toBe("0");
});
