import { readFileSync } from "node:fs";
import fc from "fast-check";
import { describe, expect, test } from "vitest";
import { applyChange, isChangeReply } from "./snapshot-change";
import { chatLine } from "../test/chat-line";

const held = { seq: 7, chat: [chatLine(1), chatLine(2), chatLine(3), chatLine(4)], typing: [] as number[], search: null };
const change = (change: object, rows: object = {}) => ({ seq: 8, base: 7, change, rows });

describe("a snapshot rebuilt from a change", () => {
  test.each([
    ["a line added", change({ seq: 8 }, { chat: [[0, 4], chatLine(5)] }), { ...held, seq: 8, chat: [...held.chat, chatLine(5)] }],
    ["the window slid", change({}, { chat: [[1, 3], chatLine(5)] }), { ...held, chat: [...held.chat.slice(1), chatLine(5)] }],
    [
      "a line edited",
      change({}, { chat: [[0, 1], chatLine(2, { text: "edited", edited: true }), [2, 2]] }),
      { ...held, chat: [held.chat[0], chatLine(2, { text: "edited", edited: true }), held.chat[2], held.chat[3]] },
    ],
    ["a line removed", change({}, { chat: [[0, 2], [3, 1]] }), { ...held, chat: [held.chat[0], held.chat[1], held.chat[3]] }],
    [
      "a line reacted to",
      change({}, { chat: [[0, 3], chatLine(4, { reactions: [{ emoji: "👍", people: [1], mine: true }] })] }),
      { ...held, chat: [...held.chat.slice(0, 3), chatLine(4, { reactions: [{ emoji: "👍", people: [1], mine: true }] })] },
    ],
    ["a small member changed", change({ typing: [3], search: { seq: 1 } }), { ...held, typing: [3], search: { seq: 1 } }],
    ["nothing changed", change({}), held],
  ])("%s: the whole snapshot, in the held one's member order", (_, reply, whole) => {
    const rebuilt = applyChange(held, JSON.parse(JSON.stringify(reply)));
    expect(JSON.stringify(rebuilt)).toBe(JSON.stringify(whole));
    // What the change did not carry anew is the held snapshot's own object.
    for (const line of rebuilt.chat) {
      const same = held.chat.find((l) => l.id === line.id && JSON.stringify(l) === JSON.stringify(line));
      if (same) expect(line).toBe(same);
    }
    if (!("typing" in reply.change)) expect(rebuilt.typing).toBe(held.typing);
  });

  test.each([
    ["no snapshot held", null, change({})],
    ["not a change", held, { seq: 8, base: 7 }],
    ["change not a record", held, { seq: 8, base: 7, change: [], rows: {} }],
    ["a member the held snapshot lacks", held, change({ nope: 1 })],
    ["rows of a member the held snapshot lacks", held, change({}, { nope: [] })],
    ["a member in both parts", held, change({ chat: [] }, { chat: [] })],
    ["rows of a member that is no list", held, change({}, { search: [] })],
    ["rows that are no list", held, change({}, { chat: { 0: [0, 1] } })],
    ["a run past the held list", held, change({}, { chat: [[2, 3]] })],
    ["an empty run", held, change({}, { chat: [[0, 0]] })],
    ["a run from a negative index", held, change({}, { chat: [[-1, 2]] })],
    ["a run of fractions", held, change({}, { chat: [[0.5, 1]] })],
    ["a run of three numbers", held, change({}, { chat: [[0, 1, 2]] })],
    ["a bare number as a row", held, change({}, { chat: [3] })],
    ["null as a row", held, change({}, { chat: [null] })],
  ])("%s: an error, nothing changed", (_, base, reply) => {
    const before = JSON.stringify(base);
    expect(() => applyChange(base, reply)).toThrow(Error);
    expect(JSON.stringify(base)).toBe(before);
  });

  test("a member named __proto__ stays a member", () => {
    const base = JSON.parse('{"__proto__":{"x":1},"a":[]}');
    const rebuilt = applyChange(base, JSON.parse('{"seq":2,"base":1,"change":{"__proto__":{"x":2}},"rows":{}}'));
    expect(Object.getPrototypeOf(rebuilt)).toBe(Object.prototype);
    expect(JSON.stringify(rebuilt)).toBe('{"__proto__":{"x":2},"a":[]}');
  });

  // The cases the shell's own tests read too: each reply is what the shell answers for its base and
  // newest View, byte for byte, so the page rebuilds from the shell's real output.
  const shared = JSON.parse(
    readFileSync(new URL("../../../tests/desktop/doorbell/change_cases.json", import.meta.url), "utf8"),
  ) as { name: string; base: object; newest: object; reply: unknown }[];
  test.each(shared.map((c) => [c.name, c] as const))("the shell's case %s rebuilds its newest View", (_, c) => {
    expect(isChangeReply(c.reply)).toBe(true);
    expect(JSON.stringify(applyChange(c.base, c.reply))).toBe(JSON.stringify(c.newest));
  });

  test("only a reply with a base and no value is a change", () => {
    expect(isChangeReply(change({}))).toBe(true);
    expect(isChangeReply({ seq: 1, value: {} })).toBe(false);
    expect(isChangeReply({ seq: 1, base: 0, value: {} })).toBe(false);
    expect(isChangeReply(null)).toBe(false);
    expect(isChangeReply({ base: 1 })).toBe(false);
  });

  test("any runs and records over any list rebuild the list they stand for", () => {
    const row = fc.oneof(fc.record({ id: fc.integer() }), fc.tuple(fc.nat(12), fc.integer({ min: 1, max: 12 })));
    fc.assert(
      fc.property(fc.array(fc.record({ id: fc.integer() }), { maxLength: 12 }), fc.array(row, { maxLength: 8 }), (list, rows) => {
        const base = { list, other: 1 };
        const expected: unknown[] = [];
        let valid = true;
        for (const r of rows) {
          if (!Array.isArray(r)) expected.push(r);
          else if (r[0] + r[1] <= list.length) expected.push(...list.slice(r[0], r[0] + r[1]));
          else valid = false;
        }
        const reply = { seq: 2, base: 1, change: {}, rows: { list: rows } };
        if (valid) expect(applyChange(base, reply)).toEqual({ list: expected, other: 1 });
        else expect(() => applyChange(base, reply)).toThrow(Error);
      }),
    );
  });

  test("a reply of any shape either rebuilds or throws an Error, never anything else", () => {
    fc.assert(
      fc.property(fc.jsonValue(), fc.jsonValue(), (changed, rows) => {
        try {
          applyChange(held, { seq: 8, base: 7, change: changed, rows });
        } catch (err) {
          expect(err).toBeInstanceOf(Error);
        }
      }),
    );
  });
});
