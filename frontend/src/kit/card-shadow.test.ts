import { expect, test } from "vitest";
import { parseShadows, shadowReach } from "./CardShadow";

test("a box-shadow list parses into its outer layers in pixels", () => {
  const cases: [string, ReturnType<typeof parseShadows>][] = [
    [
      "0 1px 2px #0000000d, 0 10px 28px #00000012",
      [
        { x: 0, y: 1, blur: 2, spread: 0, color: "#0000000d" },
        { x: 0, y: 10, blur: 28, spread: 0, color: "#00000012" },
      ],
    ],
    ["none", []],
    ["", []],
    // Commas inside a colour's parentheses do not split layers; the colour may come first.
    ["rgba(0, 0, 0, 0.2) 2px -3px 4px 1px", [{ x: 2, y: -3, blur: 4, spread: 1, color: "rgba(0, 0, 0, 0.2)" }]],
    // Inset layers and lengths this canvas cannot draw are left out.
    ["inset 0 1px 2px #000, 0 1em 2px #000, 0 2px #111", [{ x: 0, y: 2, blur: 0, spread: 0, color: "#111" }]],
  ];
  for (const [value, layers] of cases) expect(parseShadows(value), value).toEqual(layers);
  expect(shadowReach(parseShadows("0 10px 28px #000, 0 1px 2px #000"))).toBe(39);
  expect(shadowReach([])).toBe(1);
});
