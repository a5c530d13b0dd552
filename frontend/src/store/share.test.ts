import { describe, expect, test } from "vitest";
import { chatLine } from "../test/chat-line";
import { shareUnchanged } from "./share";

// What arrives from the native side: a fresh copy of every part.
const parsed = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

const deepFreeze = <T>(value: T): T => {
  if (typeof value === "object" && value !== null) {
    Object.values(value).forEach(deepFreeze);
    Object.freeze(value);
  }
  return value;
};

describe("sharing between snapshots", () => {
  test("an equal snapshot gives the previous one back", () => {
    const prev = { chat: [chatLine(1), chatLine(2)], people: [{ id: 4, name: "Ivo" }], seq: 3, open: null };
    expect(shareUnchanged(prev, parsed(prev))).toBe(prev);
  });

  test("a chat window sliding by a line keeps the lines both hold, in the new order", () => {
    const prev = { chat: [1, 2, 3].map((id) => chatLine(id)), seq: 1 };
    const next = { chat: [2, 3, 4].map((id) => chatLine(id)), seq: 2 };
    const out = shareUnchanged(prev, parsed(next));
    expect(out).toEqual(next);
    expect(out.chat[0]).toBe(prev.chat[1]);
    expect(out.chat[1]).toBe(prev.chat[2]);
    expect(out.chat[2]).not.toBe(prev.chat[2]);
  });

  test("a changed line is new, and so are the records holding it, while its unchanged parts stay shared", () => {
    const files = [{ id: 9, name: "a.png" }];
    const prev = { chat: [chatLine(1), chatLine(2, { files: files as never })], people: [{ id: 4 }] };
    const next = parsed(prev);
    next.chat[1].edited = true;
    const out = shareUnchanged(prev, next);
    expect(out).not.toBe(prev);
    expect(out.chat).not.toBe(prev.chat);
    expect(out.chat[1]).not.toBe(prev.chat[1]);
    expect(out.chat[1].edited).toBe(true);
    expect(out.chat[1].files).toBe(prev.chat[1].files);
    expect(out.chat[0]).toBe(prev.chat[0]);
    expect(out.people).toBe(prev.people);
  });

  test.each([
    ["a member is added", { a: 1 }, { a: 1, b: 2 }],
    ["a member is left out", { a: 1, b: 2 }, { a: 1 }],
    ["a member turns null", { a: { x: 1 } }, { a: null }],
    ["a record turns into a list", { a: { 0: 1 } }, { a: [1] }],
    ["a list gets shorter", { a: [1, 2] }, { a: [1] }],
    ["a list gets longer", { a: [1] }, { a: [1, 1] }],
    ["lines swap places", { a: [chatLine(1), chatLine(2)] }, { a: [chatLine(2), chatLine(1)] }],
  ])("%s: the result equals the new snapshot and is not the previous one", (_, prev, next) => {
    const out = shareUnchanged(prev, parsed(next));
    expect(out).toEqual(next);
    expect(out).not.toBe(prev);
  });

  test("unsent lines (id 0, several of them) are shared by position", () => {
    const prev = { chat: [chatLine(1), chatLine(0, { text: "a" }), chatLine(0, { text: "b" })] };
    const next = parsed({ chat: [chatLine(1), chatLine(0, { text: "a" }), chatLine(0, { text: "c" })] });
    const out = shareUnchanged(prev, next);
    expect(out.chat[1]).toBe(prev.chat[1]);
    expect(out.chat[2].text).toBe("c");
  });

  test("neither snapshot is modified", () => {
    const prev = deepFreeze({ chat: [chatLine(1), chatLine(2)], n: 1 });
    const next = deepFreeze(parsed({ chat: [chatLine(2), chatLine(3)], n: 2 }));
    const out = shareUnchanged(prev, next);
    expect(out.chat[0]).toBe(prev.chat[1]);
    expect(next.chat[0]).not.toBe(prev.chat[1]);
  });

  test("without a previous snapshot the new one is taken as it is", () => {
    const next = parsed({ chat: [chatLine(1)] });
    expect(shareUnchanged(null, next)).toBe(next);
  });
});
