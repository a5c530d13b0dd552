import { readFileSync } from "node:fs";
import { expect, test } from "vitest";
import { TEXT_FAMILY, textFaceLoaded } from "./textFace";

test("the family waited for is the one the page's text is set in", () => {
  const css = readFileSync(new URL("./index.css", import.meta.url), "utf8");
  expect(css).toMatch(new RegExp(`--font: "${TEXT_FAMILY}",`));
});

// Only the face settling can end the first two waits; only the time limit the third.
test.each([
  ["the face loads", () => Promise.resolve([]), 60_000],
  ["the face fails to load", () => Promise.reject(new Error("no such face")), 60_000],
  ["the face never comes", () => new Promise<FontFace[]>(() => {}), 0],
])("the first drawing goes ahead when %s", async (_, load, waitMs) => {
  const asked: string[] = [];
  const fonts = {
    load: (font: string) => {
      asked.push(font);
      return load();
    },
  };
  await expect(textFaceLoaded(fonts, waitMs)).resolves.toBeUndefined();
  expect(asked).toEqual([`1em "${TEXT_FAMILY}"`]);
});

test("without a font loading interface nothing is waited for", async () => {
  await expect(textFaceLoaded(undefined)).resolves.toBeUndefined();
});
