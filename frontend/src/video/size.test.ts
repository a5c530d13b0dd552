import { expect, test } from "vitest";
import { drawingSize, type Fit, type Size } from "./size";

test.each<[string, Size, Size | null, Fit, Size]>([
  ["a 1080p share contained in a 960x540 box", { w: 1920, h: 1080 }, { w: 960, h: 540 }, "contain", { w: 960, h: 540 }],
  ["a wide box: the height limits a contained picture", { w: 1920, h: 1080 }, { w: 1200, h: 400 }, "contain", { w: 712, h: 400 }],
  ["a wide box: the width limits a covering picture", { w: 1920, h: 1080 }, { w: 1200, h: 400 }, "cover", { w: 1200, h: 675 }],
  ["never larger than the picture", { w: 640, h: 360 }, { w: 1280, h: 720 }, "contain", { w: 640, h: 360 }],
  ["a box the picture's size", { w: 1280, h: 720 }, { w: 1280, h: 720 }, "cover", { w: 1280, h: 720 }],
  ["fractions round up, so nothing shown is undersampled", { w: 1920, h: 1080 }, { w: 333.5, h: 1000 }, "contain", { w: 334, h: 188 }],
  ["no box: the picture's size", { w: 1920, h: 1080 }, null, "contain", { w: 1920, h: 1080 }],
  ["an empty box: the picture's size", { w: 1920, h: 1080 }, { w: 0, h: 540 }, "cover", { w: 1920, h: 1080 }],
  ["a tiny box still gets a pixel", { w: 1920, h: 1080 }, { w: 1, h: 0.1 }, "contain", { w: 1, h: 1 }],
])("%s", (_, picture, box, fit, want) => {
  expect(drawingSize(picture, box, fit)).toEqual(want);
});
