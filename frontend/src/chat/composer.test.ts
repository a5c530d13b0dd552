import { expect, test } from "vitest";
import { charactersLeft, composerState, hintText, placeholderText, typingLine, typingSentence } from "./composer";
import type { UploadView, View } from "../store/view";

const up = (over: Partial<UploadView>): UploadView => ({ key: 1, name: "a.png", size: 10, sent: 10, done: true, error: null, ...over });
const base = {
  conn: { kind: "connected" } as View["conn"],
  chatTarget: 10,
  chatEditing: null as View["chatEditing"],
  chatMaxChars: 2000,
  uploads: [] as UploadView[],
  filesPerMessage: 5,
};
const tokens = [{ label: "@Ayşe", wire: "<@7>" }];

test("what the user can write, send and attach", () => {
  const cases: [string, Partial<typeof base>, string, { canWrite: boolean; canSend: boolean; canAttach: boolean }][] = [
    ["text", {}, "hi", { canWrite: true, canSend: true, canAttach: true }],
    ["blank", {}, "  \n ", { canWrite: true, canSend: false, canAttach: true }],
    ["only a finished upload", { uploads: [up({})] }, "", { canWrite: true, canSend: true, canAttach: true }],
    ["an upload still running", { uploads: [up({}), up({ key: 2, done: false, sent: 3 })] }, "hi", { canWrite: true, canSend: false, canAttach: true }],
    ["a failed upload does not hold sending", { uploads: [up({ done: false, error: "bigger than 25 MB" })] }, "hi", { canWrite: true, canSend: true, canAttach: true }],
    ["five uploads", { uploads: [1, 2, 3, 4, 5].map((key) => up({ key })) }, "", { canWrite: true, canSend: true, canAttach: false }],
    ["an edit runs", { chatEditing: { id: 1, text: "x" } as View["chatEditing"] }, "hi", { canWrite: true, canSend: false, canAttach: false }],
    ["no chat target", { chatTarget: null as unknown as number }, "hi", { canWrite: false, canSend: false, canAttach: false }],
    ["reconnecting", { conn: { kind: "reconnecting" } as unknown as View["conn"] }, "hi", { canWrite: false, canSend: false, canAttach: false }],
    ["2000 code points", {}, "😀".repeat(2000), { canWrite: true, canSend: true, canAttach: true }],
    ["2001 code points", {}, "x".repeat(2001), { canWrite: true, canSend: false, canAttach: true }],
  ];
  for (const [name, over, text, want] of cases) {
    const s = composerState({ ...base, ...over }, "page", text, []);
    expect({ canWrite: s.canWrite, canSend: s.canSend, canAttach: s.canAttach }, name).toEqual(want);
  }
});

test("mentions count in their wire form in the page, as typed in the call chat", () => {
  const page = composerState(base, "page", " hi @Ayşe ", tokens);
  expect([page.wire, page.length]).toEqual([" hi <@7> ", 7]);
  const panel = composerState(base, "panel", " hi @Ayşe ", tokens);
  expect([panel.wire, panel.length]).toEqual([" hi @Ayşe ", 8]);
  // A skin-toned emoji is two code points.
  expect(composerState(base, "page", "👍🏽", []).length).toBe(2);
});

test("counter, placeholder and hint", () => {
  expect([1800, 1801, 2000, 2001].map((n) => charactersLeft(n, 2000))).toEqual([null, 199, 0, -1]);
  expect(placeholderText({ stale: false }, true, "page", "genel")).toBe("Message #genel");
  expect(placeholderText({ stale: false }, true, "panel", "Lobby")).toBe("");
  expect(placeholderText({ stale: true }, false, "page", "genel")).toBe("Reconnecting…");
  expect(placeholderText({ stale: false }, false, "page", "genel")).toBe("Join a channel to chat");
  expect(hintText("page", true, false, false)).toBe("Enter to send · Shift+Enter for a new line · Esc to mark read");
  expect(hintText("panel", true, false, true)).toBe("Enter to send · Shift+Enter for a new line");
  expect(hintText("page", true, false, true)).toBeNull();
  expect(hintText("page", false, true, false)).toBe("Save or cancel the edit above first");
  expect(hintText("page", false, false, false)).toBeNull();
});

test("typing texts", () => {
  const people = [1, 2, 3, 4].map((id) => ({ id, name: `P${id}`, avatar: 0, online: true }));
  const say = (ids: number[]) => {
    const line = typingLine(ids, people);
    return line && typingSentence(line);
  };
  expect(say([])).toBeNull();
  expect(say([1])).toBe("P1 is typing…");
  expect(say([1, 9])).toBe("P1 and Someone are typing…");
  expect(say([1, 2, 3])).toBe("P1, P2 and P3 are typing…");
  expect(say([1, 2, 3, 4])).toBe("Several people are typing…");
});
