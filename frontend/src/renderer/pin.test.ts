// The renderer's edge with preact: one exact version, the one its header was checked against, and a
// shipped "react" without the tests' Profiler.
import { readFileSync } from "node:fs";
import { expect, test } from "vitest";
// @ts-expect-error: the page's "react", plain JavaScript without declarations
import * as shipped from "./react.js";

const json = (path: string) => JSON.parse(readFileSync(new URL(path, import.meta.url), "utf8"));

test("preact is pinned to the version the renderer's private names were checked against", () => {
  const pinned: string = json("../../package.json").dependencies.preact;
  expect(pinned).toMatch(/^\d+\.\d+\.\d+$/);
  expect(json("../../node_modules/preact/package.json").version).toBe(pinned);
  const header = readFileSync(new URL("./react.js", import.meta.url), "utf8");
  expect(header).toContain(`checked against preact ${pinned}:`);
});

test("the page's react has no Profiler; the test runner's has", async () => {
  expect("Profiler" in shipped).toBe(false);
  expect(typeof (await import("react")).Profiler).toBe("function");
});
