import { describe, expect, test } from "vitest";
import { parseDuration, parseEase } from "./motion";
import { placeMenu } from "./menu";

describe("motion values from the style sheet", () => {
  test.each([
    ["0.15s", 0.15],
    [" 0.3s ", 0.3],
    ["150ms", 0.15],
    [".45s", 0.45],
    ["", 0],
    ["fast", 0],
    ["12", 0],
  ])("duration %j is %s s", (text, want) => expect(parseDuration(text)).toBeCloseTo(want));

  test.each<[string, number[]]>([
    ["cubic-bezier(0.22, 1, 0.36, 1)", [0.22, 1, 0.36, 1]],
    [" cubic-bezier(0,0,.58,1)", [0, 0, 0.58, 1]],
    ["ease-in-out", [0, 0, 1, 1]],
    ["cubic-bezier(0.22, 1, 0.36)", [0, 0, 1, 1]],
    ["cubic-bezier(0.22, 1, 0.36, 1, 2)", [0, 0, 1, 1]],
    ["cubic-bezier(a, 1, 0.36, 1)", [0, 0, 1, 1]],
    ["", [0, 0, 1, 1]],
  ])("ease %j", (text, want) => expect(parseEase(text)).toEqual(want));
});

describe("context menu placement", () => {
  test.each([
    ["room everywhere", [100, 100, 220, 300, 1280, 800], { left: 100, top: 100 }],
    ["at the bottom-right corner: above and to the left", [1275, 795, 220, 300, 1280, 800], { left: 1052, top: 495 }],
    ["taller than the room above: kept 8 px from the top", [500, 700, 220, 760, 1280, 800], { left: 500, top: 8 }],
    ["left of the window", [-30, 10, 220, 100, 1280, 800], { left: 8, top: 10 }],
    ["just fits below", [10, 492, 220, 300, 1280, 800], { left: 10, top: 492 }],
    ["one pixel too low", [10, 493, 220, 300, 1280, 800], { left: 10, top: 193 }],
  ] as const)("%s", (_, [x, y, w, h, ww, wh], want) => expect(placeMenu(x, y, w, h, ww, wh)).toEqual(want));
});
