// @vitest-environment jsdom
import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { StoreProvider } from "../store/store";
import { blankUser } from "../demo/dataset";
import { emptyView } from "../demo/initial-view";
import { createDemoTransport } from "../demo/transport";
import type { ChannelView, View } from "../store/view";
import { manualFrames, undoManualFrames } from "../test/frames";
import { installDemoTransport } from "../test/demo-transport";
import { ChannelRail } from "./ChannelRail";

installDemoTransport();

let frames: ReturnType<typeof manualFrames>;
beforeEach(() => {
  frames = manualFrames();
});
afterEach(undoManualFrames);

const channel = (id: number, kind: ChannelView["kind"], members: number[] = []): ChannelView => ({
  id,
  name: `${kind}-${id}`,
  echo: false,
  kind,
  members,
  unread: id % 4,
  mentions: 0,
  notify: "all",
  topic: "",
});


/** A server of 30 text channels and 10 voice channels of two people each. */
function busyServer(): View {
  const text = Array.from({ length: 30 }, (_, k) => channel(k + 1, "text"));
  const voice = Array.from({ length: 10 }, (_, k) => channel(100 + k, "voice", [1000 + 2 * k, 1001 + 2 * k]));
  const users = voice.flatMap((c) => c.members.map((id) => blankUser(id, `Person ${id}`, id % 5, c.id)));
  return { ...emptyView(), screen: "main", conn: { kind: "connected" }, serverName: "Busy", channels: [...text, ...voice], users } as View;
}

test("the rail's first frame draws the rows a window's height shows and holds the places of the rest, which it draws after that frame", () => {
  vi.stubGlobal("innerHeight", 340);
  let deliver: (v: View) => void = () => {};
  const source = { ...createDemoTransport(), onState: (cb: (v: View) => void) => ((deliver = cb), () => {}) };
  const { container } = render(
    <StoreProvider source={source}>
      <ChannelRail onOpenSettings={() => {}} onOpenPalette={() => {}} onOpenCallChat={() => {}} />
    </StoreProvider>,
  );
  act(() => deliver(busyServer()));
  const [textSection, voiceSection] = [...container.querySelectorAll("section")];
  const boxes = (section: Element) => [...section.children].slice(1);
  // 340 px hold ten rows: the other twenty text rows and every voice row are empty boxes of a row's
  // height, the voice rows' member lists kept.
  expect(container.querySelectorAll("[data-text-channel]")).toHaveLength(10);
  expect(container.querySelectorAll("[data-channel]")).toHaveLength(0);
  expect(boxes(textSection)).toHaveLength(30);
  expect(boxes(textSection).slice(10).every((b) => b.className === "h-8" && b.childElementCount === 0)).toBe(true);
  expect(boxes(voiceSection)).toHaveLength(10);
  expect(boxes(voiceSection).every((b) => b.firstElementChild?.className === "h-8")).toBe(true);
  const lists = [...container.querySelectorAll("[data-members]")];
  expect(lists).toHaveLength(10);

  act(() => void frames.run(3));
  expect(container.querySelectorAll("[data-text-channel]")).toHaveLength(30);
  expect(container.querySelectorAll("[data-channel]")).toHaveLength(10);
  expect(boxes(textSection)).toHaveLength(30);
  expect(boxes(voiceSection)).toHaveLength(10);
  // The member lists stay the same elements: what they drew keeps its state and focus.
  expect([...container.querySelectorAll("[data-members]")].every((l, k) => l === lists[k])).toBe(true);
  expect(container.querySelectorAll("[data-member]")).toHaveLength(20);
});
