import { expect, test } from "vitest";
import type { Upload } from "../bridge/transport";
import { sortAttachments, uploadRefusal } from "./refusals";

const MAX = 26_214_400;

test.each([
  [1, null],
  [MAX, null],
  [MAX + 1, "bigger than 25 MB"],
  [4_000_000_000, "bigger than 25 MB"],
  [0, "files must be 1 byte to 25 MB"],
])("a file of %d bytes: %s", (size, want) => expect(uploadRefusal(size, MAX)).toBe(want));

test("refused files become chips with keys below any earlier ones, named as the native side names them", () => {
  // Only the size is read: a stand-in without bytes shows that nothing else is.
  const file = (size: number, name?: string) => ({ size, name }) as Upload;
  const small = file(10, "a.txt");
  const { send, refused } = sortAttachments([file(MAX + 1, "big.iso"), small, file(0)], MAX, -3);
  expect(send).toEqual([small]);
  expect(refused).toEqual([
    { key: -4, name: "big.iso", size: MAX + 1, sent: 0, done: false, error: "bigger than 25 MB" },
    { key: -5, name: "pasted", size: 0, sent: 0, done: false, error: "files must be 1 byte to 25 MB" },
  ]);
});
