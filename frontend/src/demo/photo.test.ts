import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { fakeClock } from "../test/demo-clock";
import { startDemoServer } from "./start";
import { setDemoPhoto } from "./photo";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function connected(query = "") {
  const s = startDemoServer(new URLSearchParams(query), fakeClock(9));
  s.dispatch({ type: "connect", server: s.view.server, name: s.view.name, token: "" });
  vi.advanceTimersByTime(1100);
  return s;
}

test("a photo is busy for 500 ms, then its hash is the View's, the user's and the person's; removing empties them", async () => {
  const s = connected();
  setDemoPhoto(s, new Blob([new Uint8Array([1, 2, 3])], { type: "image/png" }));
  expect(s.view.photoBusy).toBe(true);
  await vi.advanceTimersByTimeAsync(500);
  const hash = s.view.avatarPhoto;
  expect(hash).toMatch(/^[0-9a-f]{32}$/);
  expect([s.view.photoBusy, s.view.users.find((u) => u.isMe)!.avatarPhoto, s.view.people.find((p) => p.id === 101)!.avatarPhoto]).toEqual([false, hash, hash]);
  s.dispatch({ type: "removeAvatarPhoto" });
  expect(s.view.photoBusy).toBe(true);
  vi.advanceTimersByTime(400);
  expect([s.view.avatarPhoto, s.view.users.find((u) => u.isMe)!.avatarPhoto, s.view.photoBusy]).toEqual(["", undefined, false]);
});

test("photofail refuses after 500 ms with its text", () => {
  const s = connected("photofail");
  setDemoPhoto(s, new Blob([new Uint8Array([1])]));
  vi.advanceTimersByTime(500);
  expect([s.view.photoBusy, s.view.photoError, s.view.avatarPhoto]).toEqual([false, "changing your photo too fast, try again in a minute", ""]);
});
