import { expect, test } from "vitest";
import { Emitter } from "./pageEvents";

test("listeners get their event's payload in order; one removed while an event runs still gets that event, not the next", () => {
  const bus = new Emitter<{ a: number; b: void }>();
  const got: string[] = [];
  const offFirst = bus.on("a", (n) => {
    got.push(`first ${n}`);
    offSecond();
  });
  const offSecond = bus.on("a", (n) => got.push(`second ${n}`));
  bus.on("b", () => got.push("b"));
  bus.emit("a", 1);
  bus.emit("a", 2);
  bus.emit("b");
  offFirst();
  bus.emit("a", 3);
  expect(got).toEqual(["first 1", "second 1", "first 2", "b"]);
});
