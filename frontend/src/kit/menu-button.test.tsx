// @vitest-environment jsdom
import { act, renderHook } from "@testing-library/react";
import { expect, test } from "vitest";
import { useMenuButton } from "./menu";

test("a menu does not reopen within 250 ms of closing", () => {
  let now = 1000;
  const { result } = renderHook(() => useMenuButton(() => now));
  act(() => result.current.open({ x: 1, y: 2 }));
  expect(result.current.at).toEqual({ x: 1, y: 2 });
  act(() => result.current.close());
  now += 249;
  act(() => result.current.open({ x: 3, y: 4 }));
  expect(result.current.at).toBeNull();
  now += 1;
  act(() => result.current.open({ x: 3, y: 4 }));
  expect(result.current.at).toEqual({ x: 3, y: 4 });
});
