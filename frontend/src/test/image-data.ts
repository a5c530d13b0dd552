// The page's ImageData for tests under node, which has none: it holds its pixels and size as given.
import { vi } from "vitest";

export function stubImageData(): void {
  vi.stubGlobal(
    "ImageData",
    class {
      constructor(
        readonly data: Uint8ClampedArray,
        readonly width: number,
        readonly height: number,
      ) {}
    },
  );
}
