import { describe, expect, test } from "vitest";
import { limitCrop, sourceSquare, zoomCrop } from "./crop";
import { LADDER, encodePhoto, type Encodable } from "./encode";
import { canSaveName, nameError } from "./nameForm";

describe("crop", () => {
  test("a 4000 × 1000 picture at zoom 1 shows the middle 1000 × 1000 square and moves 420 px each way horizontally only", () => {
    const c = limitCrop(4000, 1000, { zoom: 1, x: 0, y: 0 });
    expect(c.scale).toBeCloseTo(0.28, 12);
    expect(sourceSquare(4000, 1000, c)).toEqual({ side: 1000, left: 1500, top: 0 });
    const far = limitCrop(4000, 1000, { zoom: 1, x: -900, y: 50 });
    expect([far.x, far.y]).toEqual([-420, 0]);
    // Moved fully to one side the frame shows the picture's edge.
    expect(sourceSquare(4000, 1000, limitCrop(4000, 1000, { zoom: 1, x: 420, y: 0 })).left).toBeCloseTo(0, 9);
    expect(sourceSquare(4000, 1000, far).left).toBeCloseTo(3000, 9);
  });

  test("zooming keeps the frame's centre on the same point; zooming out from a corner shrinks the offset within its limits", () => {
    const w = 1200;
    const h = 800;
    const start = limitCrop(w, h, { zoom: 2, x: 50, y: -30 });
    const centre = (c: ReturnType<typeof limitCrop>) => {
      const s = sourceSquare(w, h, c);
      return [s.left + s.side / 2, s.top + s.side / 2];
    };
    const zoomed = zoomCrop(w, h, start, 3);
    expect(centre(zoomed)[0]).toBeCloseTo(centre(start)[0], 9);
    expect(centre(zoomed)[1]).toBeCloseTo(centre(start)[1], 9);

    const corner = limitCrop(w, h, { zoom: 4, x: 1e6, y: -1e6 });
    expect([corner.x, corner.y]).toEqual([(w * corner.scale - 280) / 2, -(h * corner.scale - 280) / 2]);
    const out = zoomCrop(w, h, corner, 1);
    expect(out.zoom).toBe(1);
    expect(out.x).toBeCloseTo((w * out.scale - 280) / 2, 9);
    expect(out.y).toBeCloseTo(0, 9);
    const back = sourceSquare(w, h, out);
    expect(back.left).toBeGreaterThanOrEqual(-1e-9);
    expect(back.top).toBeGreaterThanOrEqual(-1e-9);
    expect(back.left + back.side).toBeLessThanOrEqual(w + 1e-9);
  });

  test.each([
    [{ zoom: NaN, x: 10, y: 0 }, { zoom: 1, x: 10, y: 0 }],
    [{ zoom: Infinity, x: Infinity, y: -Infinity }, { zoom: 1, x: 0, y: 0 }],
    [{ zoom: 9, x: 0, y: NaN }, { zoom: 4, x: 0, y: 0 }],
    [{ zoom: 0.2, x: 0, y: 0 }, { zoom: 1, x: 0, y: 0 }],
  ])("%o is limited to %o", (crop, want) => {
    const c = limitCrop(600, 400, crop);
    expect({ zoom: c.zoom, x: c.x, y: c.y }).toEqual(want);
  });
});

describe("encoding ladder", () => {
  /** A canvas whose `toBlob` answers with the given sizes in order and records each request. */
  function canvas(answers: (number | null | { type: string; size: number })[]) {
    const asked: string[] = [];
    const c: Encodable = {
      toBlob(cb, type, quality) {
        asked.push(`${type} ${quality}`);
        const a = answers.shift();
        if (a === null || a === undefined) return cb(null);
        const size = typeof a === "number" ? a : a.size;
        const kind = typeof a === "number" ? type : a.type;
        cb(new Blob([new Uint8Array(size)], { type: kind }));
      },
    };
    return { c, asked };
  }
  const all = LADDER.map((s) => `${s.type} ${s.quality}`);

  test("70,000 bytes at step 1 and 60,000 at step 2 saves step 2", async () => {
    const { c, asked } = canvas([70_000, 60_000]);
    const blob = await encodePhoto(c);
    expect([blob?.type, blob?.size]).toEqual(["image/webp", 60_000]);
    expect(asked).toEqual(all.slice(0, 2));
  });

  test("exactly 65,536 bytes is small enough", async () => {
    const { c } = canvas([65_537, 65_536]);
    expect((await encodePhoto(c))?.size).toBe(65_536);
  });

  test("a platform that answers WebP with PNG goes straight to the JPEG steps", async () => {
    const { c, asked } = canvas([{ type: "image/png", size: 10 }, 90_000, 50_000]);
    const blob = await encodePhoto(c);
    expect(asked).toEqual([all[0], all[3], all[4]]);
    expect([blob?.type, blob?.size]).toEqual(["image/jpeg", 50_000]);
  });

  test("no answer to WebP skips the WebP steps too; nothing small enough gives null after every JPEG step", async () => {
    const { c, asked } = canvas([null, 90_000, 90_000, 90_000, 90_000]);
    expect(await encodePhoto(c)).toBeNull();
    expect(asked).toEqual([all[0], ...all.slice(3)]);
    const big = canvas(Array(7).fill(100_000));
    expect(await encodePhoto(big.c)).toBeNull();
    expect(big.asked).toEqual(all);
  });
});

describe("display name", () => {
  test.each([
    ["Drenna", "Tavrin", true, true, true],
    ["  Drenna  ", "Tavrin", true, true, true],
    ["Tavrin", "Tavrin", true, true, false],
    [" Tavrin ", "Tavrin", true, true, false],
    ["   ", "Tavrin", true, true, false],
    ["x".repeat(32), "Tavrin", true, true, true],
    ["x".repeat(33), "Tavrin", true, true, false],
    ["😀".repeat(32), "Tavrin", true, true, true], // counted in characters, not UTF-16 units
    ["Drenna", "Tavrin", false, true, false],
    ["Drenna", "Tavrin", true, false, false],
  ])("%j over %j (rename %s, connected %s): %s", (text, current, rename, connected, want) => {
    expect(canSaveName(text, current, rename, connected)).toBe(want);
  });

  test("the field's error", () => {
    expect(nameError("x".repeat(33))).toBe("Use 1 to 32 characters.");
    expect(nameError(` ${"x".repeat(32)} `)).toBeNull();
  });
});
