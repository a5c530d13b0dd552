import { describe, expect, it } from "vitest";
import type { PersonView, ReactionView } from "../store/view";
import { chipTitle, reactAction, reactionText } from "./reactions";
import { placePicker } from "./placement";

const people: PersonView[] = ["Tavrin", "Quenra", "Halvo", "Orsvik", "Pennu"].map((name, i) => ({ id: 101 + i, name, avatar: 0, online: true }));
const r = (ids: number[]): ReactionView => ({ emoji: "👍", people: ids, mine: ids.includes(101) });

describe("reaction texts", () => {
  it.each([
    [[101], "You reacted with 👍"],
    [[102], "Quenra reacted with 👍"],
    [[102, 101], "You and Quenra reacted with 👍"],
    [[102, 103, 999], "Quenra, Halvo and someone reacted with 👍"],
    [[102, 101, 103, 104], "You, Quenra and 2 others reacted with 👍"],
    [[102, 103, 104, 105, 106], "Quenra, Halvo and 3 others reacted with 👍"],
  ])("%j", (ids, want) => expect(reactionText(r(ids), people, 101)).toBe(want));

  it("tooltips say what a click does, only when enabled", () => {
    expect(chipTitle(r([101]), "You reacted with 👍", true)).toBe("You reacted with 👍 · click to take yours back");
    expect(chipTitle(r([102]), "Quenra reacted with 👍", true)).toBe("Quenra reacted with 👍 · click to add yours");
    expect(chipTitle(r([102]), "Quenra reacted with 👍", false)).toBe("Quenra reacted with 👍");
  });

  it("toggles off only the user's own reaction", () => {
    const line = { id: 5, reactions: [r([101]), { emoji: "🎉", people: [102], mine: false }] };
    expect(reactAction(line, "👍")).toEqual({ type: "react", messageId: 5, emoji: "👍", on: false });
    expect(reactAction(line, "🎉").on).toBe(true);
    expect(reactAction({ id: 5 }, "🔥").on).toBe(true);
  });
});

describe("picker placement", () => {
  const anchor = (left: number, top: number, w = 28, h = 28) => ({ left, right: left + w, top, bottom: top + h });
  it.each([
    ["below, right-aligned", anchor(600, 100), 400, 1280, 800, { left: 332, top: 132 }],
    ["near the left edge", anchor(20, 100), 400, 1280, 800, { left: 8, top: 132 }],
    ["narrow window", anchor(740, 100), 400, 760, 560, { left: 456, top: 132 }],
    ["near the bottom: above", anchor(600, 500), 400, 1280, 560, { left: 332, top: 96 }],
    ["exactly fits below", anchor(600, 100, 28, 52), 400, 1280, 560, { left: 332, top: 156 }],
    ["too tall either way", anchor(600, 200), 400, 1280, 500, { left: 332, top: 8 }],
  ])("%s", (_, a, height, w, h, want) => expect(placePicker(a, height, w, h)).toEqual(want));
});
