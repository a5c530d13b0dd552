import { describe, expect, it } from "vitest";
import { EMOJI, QUICK_REACTIONS, emojiQuery, emojiSearch, emojiSuggestions, insertEmoji, rememberEmoji } from "./emoji";

const codes = (list: readonly { code: string }[]) => list.map((e) => e.code);
const cps = (s: string) => [...s].map((c) => c.codePointAt(0)!.toString(16));

describe("emoji table", () => {
  it("holds 56 distinct entries with the variation selector only on heart and warning", () => {
    expect(EMOJI).toHaveLength(56);
    expect(new Set(codes(EMOJI)).size).toBe(56);
    expect(new Set(EMOJI.map((e) => e.char)).size).toBe(56);
    expect(EMOJI.filter((e) => e.char.includes("\u{FE0F}")).map((e) => e.code)).toEqual(["heart", "warning"]);
    const by = (c: string) => EMOJI.find((e) => e.code === c)!.char;
    expect(cps(by("heart"))).toEqual(["2764", "fe0f"]);
    expect(cps(by("warning"))).toEqual(["26a0", "fe0f"]);
    expect(cps(by("coffee"))).toEqual(["2615"]);
    expect([codes(EMOJI).slice(0, 3), codes(EMOJI).slice(-3)]).toEqual([
      ["smile", "grin", "joy"],
      ["rocket", "headphones", "video_game"],
    ]);
    expect(QUICK_REACTIONS.join(" ")).toBe("👍 ❤️ 😂 🎉 😮 😢");
  });
});

describe("completion", () => {
  it.each<[string, number | undefined, { start: number; query: string } | null]>([
    [":h", undefined, null],
    [":he", undefined, { start: 0, query: "he" }],
    ["ok :Thumbs", undefined, { start: 3, query: "thumbs" }],
    ["ok\n:+1", undefined, { start: 3, query: "+1" }],
    ["word:he", undefined, null],
    [":he llo", 3, { start: 0, query: "he" }],
    [":he!", undefined, null],
  ])("%j", (text, caret, want) => expect(emojiQuery(text, caret ?? text.length)).toEqual(want));

  it("suggests prefix matches, then infix matches, at most 8", () => {
    expect(codes(emojiSuggestions("heart"))).toEqual(["heart_eyes", "heart", "kissing_heart", "broken_heart"]);
    expect(emojiSuggestions("e")).toHaveLength(8);
    expect(emojiSuggestions("zzz")).toEqual([]);
  });

  it("inserts without a space", () => {
    expect(insertEmoji("hi :fir x", 3, 7, "🔥")).toEqual({ text: "hi 🔥 x", caret: 5 });
  });
});

describe("picker search", () => {
  it.each([
    ["", 56, "smile"],
    ["  ", 56, "smile"],
    [":heart:", 4, "heart"],
    ["HEART", 4, "heart"],
    ["thumbs up", 0, undefined],
    ["thumbs", 2, "thumbsup"],
    ["raised hands", 1, "raised_hands"],
    ["x", 1, "x"],
    ["sm", 3, "smile"],
  ])("%j finds %d, first %s", (q, n, first) => {
    const found = emojiSearch(q);
    expect(found).toHaveLength(n);
    expect(found[0]?.code).toBe(first);
  });
});

describe("recent list", () => {
  it.each<[string, string[], string, string[]]>([
    ["new first", ["😄"], "🔥", ["🔥", "😄"]],
    ["already first", ["🔥", "😄"], "🔥", ["🔥", "😄"]],
    ["moves up", ["😄", "🔥"], "🔥", ["🔥", "😄"]],
    ["ninth pushes the oldest out", ["😄", "😁", "😂", "🤣", "🙂", "🙃", "😉", "😊"], "🔥", ["🔥", "😄", "😁", "😂", "🤣", "🙂", "🙃", "😉"]],
    ["unknown emoji changes nothing but the filter", ["🦀", "😄"], "🦀", ["😄"]],
    ["drops stored unknowns", ["🦀", "😄"], "🔥", ["🔥", "😄"]],
  ])("%s", (_, recent, picked, want) => expect(rememberEmoji(recent, picked)).toEqual(want));
});
