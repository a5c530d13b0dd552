// @vitest-environment jsdom
import { renderHook } from "@testing-library/react";
import { expect, test } from "vitest";
import { emptyView } from "../demo/initial-view";
import type { UserView, View } from "../store/view";
import type { ToastKind } from "./toasts";
import { useViewToasts } from "./useViewToasts";

const me = { id: 1, name: "Tavrin", channelId: 1, isMe: true } as UserView;
const connected = (over: Partial<View> = {}): View => ({ ...emptyView(), conn: { kind: "connected", attempt: null, retryInSecs: null }, channel: 1, users: [me], ...over });

/** The toasts pushed while the main page shows `views` in turn, the first when it comes. */
function shown(views: View[]): [ToastKind, string][] {
  const pushed: [ToastKind, string][] = [];
  const toast = (kind: ToastKind, text: string) => void pushed.push([kind, text]);
  const focused = { current: true };
  const { rerender } = renderHook(({ view }) => useViewToasts(view, toast, focused, 768), { initialProps: { view: views[0] } });
  for (const view of views.slice(1)) rerender({ view });
  return pushed;
}

test.each([
  // A channel refused before the window's page was up (--join with a channel the server lacks).
  ["an error the first View holds is shown once", [connected({ error: "no such voice channel" })], 1],
  ["and not again while it stays", [connected({ error: "no such voice channel" }), connected({ error: "no such voice channel" })], 1],
  ["a camera error the first View holds too", [connected({ camera: { ...emptyView().camera, error: "camera busy" } })], 1],
  ["a first View without errors gives none", [connected()], 0],
  ["an error while not connected is left to the screens", [{ ...emptyView(), error: "server and name are required" }], 0],
  ["a later error is shown as before", [connected(), connected({ error: "join refused: channel is full" })], 1],
  // The core clears the error when a join is sent, so the same refusal a second time comes back as a change.
  [
    "the same refusal again after a join cleared it is shown again",
    [connected({ error: "channel is full" }), connected({ error: null }), connected({ error: "channel is full" })],
    2,
  ],
] as const)("%s", (_, views, toasts) => {
  const pushed = shown([...views]);
  expect(pushed).toHaveLength(toasts);
  for (const [kind] of pushed) expect(kind).toBe("error");
});
