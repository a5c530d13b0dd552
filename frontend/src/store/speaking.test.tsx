// @vitest-environment jsdom
import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { StoreProvider } from "./store";
import { shareUnchanged } from "./share";
import { SpeakingStore, steadyView } from "./speaking";
import { blankUser } from "../demo/dataset";
import { emptyView } from "../demo/initial-view";
import { createDemoTransport } from "../demo/transport";
import type { ChannelView, UserView, View } from "./view";
import { manualFrames, undoManualFrames } from "../test/frames";
import { installDemoTransport } from "../test/demo-transport";
import { STEPPED_FADE_ATTRIBUTE } from "../kit/sharedFadeClock";
import { countRenders } from "../test/renders";
import { ChannelRail } from "../rail/ChannelRail";
import { CallStage } from "../stage/CallStage";

installDemoTransport();

let frames: ReturnType<typeof manualFrames>;
beforeEach(() => {
  frames = manualFrames();
  vi.stubGlobal(
    "ResizeObserver",
    class {
      observe() {}
      unobserve() {}
      disconnect() {}
    },
  );
  // jsdom lays nothing out and draws no canvas: the stage's area is 900 x 600 and the meters draw nowhere.
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(900);
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(600);
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
});
afterEach(undoManualFrames);

const ME = 1;
const voice: ChannelView = { id: 7, name: "Lounge", echo: false, kind: "voice", members: [], unread: 0, mentions: 0, notify: "all", topic: "" };

/** Me and nine others in the Lounge; `speaking` are the ids that speak. */
function call(speaking: number[]): View {
  const users: UserView[] = Array.from({ length: 10 }, (_, k) => ({
    ...blankUser(ME + k, k === 0 ? "Me" : `Person ${k}`, k % 5, voice.id),
    isMe: k === 0,
    speaking: speaking.includes(ME + k),
  }));
  return {
    ...emptyView(),
    screen: "main",
    conn: { kind: "connected", attempt: null, retryInSecs: null },
    serverName: "Busy",
    me: ME,
    channel: voice.id,
    channels: [{ ...voice, members: users.map((u) => u.id) }],
    users,
  } as View;
}

/** The page's rail and stage in a StoreProvider, fed Views as the shell's transport hands them on. */
function drawCall() {
  let deliver: (v: View) => void = () => {};
  const source = { ...createDemoTransport(), onState: (cb: (v: View) => void) => ((deliver = cb), () => {}) };
  const page = render(
    <StoreProvider source={source}>
      <ChannelRail onOpenSettings={() => {}} onOpenPalette={() => {}} onOpenCallChat={() => {}} />
      <CallStage chatOpen={false} chatUnread={0} onToggleChat={() => {}} />
    </StoreProvider>,
  );
  let last: View | null = null;
  const show = (view: View) =>
    act(() => {
      last = shareUnchanged(last, view);
      deliver(last);
    });
  return { page, show };
}

const tileRenders = (root: HTMLElement) =>
  new Map([...root.querySelectorAll<HTMLElement>("[data-tile]")].map((t) => [Number(t.dataset.tile), Number(t.dataset.renders)]));

test("a change of who speaks draws again only what shows that person's speaking, and shows it", () => {
  const { page, show } = drawCall();
  show(call([3]));
  act(() => void frames.run(5));
  const tilesBefore = tileRenders(page.container);
  expect(tilesBefore.size).toBe(10);
  const renders = countRenders();
  try {
    show(call([3, 5]));
    act(() => void frames.run(2));
    show(call([5]));
    act(() => void frames.run(2));
  } finally {
    renders.stop();
  }
  // The rail, the stage and the people nobody changed stay as they were drawn.
  for (const big of ["ChannelRail", "CallStage", "StageBody", "VoiceBar", "UserPanel", "Members"]) expect(renders.counts.get(big) ?? 0, big).toBe(0);
  const tilesAfter = tileRenders(page.container);
  const redrawn = [...tilesAfter].filter(([id, n]) => n !== tilesBefore.get(id)).map(([id]) => id);
  expect(redrawn.sort()).toEqual([3, 5]);
  expect(renders.counts.get("MemberRow")).toBe(2);

  // What is drawn says who speaks now: person 5, not person 3.
  const speakingNow = (selector: string, attr: string) =>
    [...page.container.querySelectorAll<HTMLElement>(`${selector}[data-speaking]`)].map((e) => e.getAttribute(attr));
  expect(speakingNow("[data-tile]", "data-tile")).toEqual(["5"]);
  expect(speakingNow("[data-member]", "data-member")).toEqual(["Person 4"]);
  expect(page.getByTestId("voice-bar").querySelector("button")?.getAttribute("aria-label")).toContain(", Person 4 speaking");
  expect(page.getByTestId("voice-bar-line").textContent).toBe("Person 4 is speaking");
  expect(page.getByTestId("stage-count").textContent).toContain("1 speaking");
  expect(page.container.querySelector("[data-channel='Lounge']")?.hasAttribute("data-speaking")).toBe(true);
});

test("a View that changes more than who speaks draws the page as before, with the newest speakers", () => {
  const { page, show } = drawCall();
  show(call([3]));
  act(() => void frames.run(5));
  const renders = countRenders();
  try {
    show({ ...call([4]), serverName: "Attic" });
    act(() => void frames.run(2));
  } finally {
    renders.stop();
  }
  expect(renders.counts.get("ChannelRail")).toBeGreaterThan(0);
  expect(page.getByTestId("server-header").textContent).toContain("Attic");
  expect([...page.container.querySelectorAll("[data-tile][data-speaking]")].map((t) => t.getAttribute("data-tile"))).toEqual(["4"]);
  // Nobody speaks any more, and the channel's row says so.
  show({ ...call([]), serverName: "Attic" });
  act(() => void frames.run(2));
  expect(page.container.querySelectorAll("[data-speaking]")).toHaveLength(0);
});

test.each<[string, (v: View) => View, "kept" | "new"]>([
  ["only who speaks", (v) => ({ ...v, users: v.users.map((u) => (u.id === 4 ? { ...u, speaking: true } : u)) }), "kept"],
  ["the same records in another order", (v) => ({ ...v, users: [...v.users].reverse() }), "new"],
  ["someone left", (v) => ({ ...v, users: v.users.slice(1) }), "new"],
  ["someone muted", (v) => ({ ...v, users: v.users.map((u) => (u.id === 4 ? { ...u, muted: true, speaking: true } : u)) }), "new"],
  ["another member of the View", (v) => ({ ...v, typing: [4] }), "new"],
  ["a member more", (v) => ({ ...v, extra: 1 }) as View, "new"],
])("the steady View after a change of %s", (_, change, expected) => {
  const before = call([3]);
  const after = shareUnchanged(before, change(before));
  const steady = steadyView(before, after);
  expect(steady === before ? "kept" : "new").toBe(expected);
  // Users whose records changed only in speaking keep the older records; the others are the newest.
  for (const u of steady.users) {
    const was = before.users.find((b) => b.id === u.id)!;
    const now = after.users.find((a) => a.id === u.id)!;
    const { speaking: _a, ...restWas } = was;
    const { speaking: _b, ...restNow } = now;
    expect(u).toBe(JSON.stringify(restWas) === JSON.stringify(restNow) ? was : now);
  }
  expect(steady.users.map((u) => u.id)).toEqual(after.users.map((u) => u.id));
});

test("the speaking fades of a tile and a rail row are all marked for the shared fade clock", () => {
  const { page, show } = drawCall();
  show(call([ME + 1]));
  const tile = page.container.querySelector<HTMLElement>(`[data-tile="${ME + 1}"]`)!;
  const row = page.container.querySelector<HTMLElement>('[data-member="Person 1"]')!;
  // The tint, the tile's border, and in both the avatar's border or its live colour.
  const fading = [tile, row].flatMap((el) => [...el.querySelectorAll<HTMLElement>(".bg-live, .border-live")]);
  expect(fading.length).toBeGreaterThanOrEqual(4);
  for (const el of fading) expect(el.hasAttribute(STEPPED_FADE_ATTRIBUTE)).toBe(true);
});

test("a paced change of who speaks reaches the listeners when its pace runs it, with the ids newest by then", () => {
  const waiting: (() => void)[] = [];
  const store = new SpeakingStore((run) => waiting.push(run));
  const heard: string[] = [];
  store.subscribe(() => heard.push([...store.ids].join(",")));
  store.publish(new Set([3]));
  store.publish(new Set([3, 5]));
  // One change waits; nothing is heard, and the ids shown are still the old ones.
  expect([waiting.length, heard, [...store.ids]]).toEqual([1, [], []]);
  waiting.shift()!();
  expect(heard).toEqual(["3,5"]);
  // Ids that come back to those shown before their change runs tell nobody.
  store.publish(new Set([7]));
  store.publish(new Set([3, 5]));
  waiting.shift()!();
  expect(heard).toEqual(["3,5"]);
  // The same ids again ask for no change at all.
  store.publish(new Set([5, 3]));
  expect(waiting).toHaveLength(0);
});
