#pragma once
// A synthetic desktop for the encoding and capture benchmarks, as BGRX: flat background, a window of
// text-like lines that scrolls 3 rows a frame, a panel, and a small box moving across. Deterministic.

#include <cstdint>
#include <vector>

namespace dovrin::bench {

inline std::vector<std::uint8_t> synthetic_desktop(int width, int height, int frame) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * height * 4);
  auto put = [&](int x, int y, std::uint32_t rgb) {
    std::uint8_t* p = &px[(static_cast<std::size_t>(y) * width + x) * 4];
    p[0] = rgb & 0xFF;
    p[1] = (rgb >> 8) & 0xFF;
    p[2] = (rgb >> 16) & 0xFF;
    p[3] = 0xFF;
  };
  const int win_x = width / 8, win_y = height / 8, win_w = width * 5 / 8, win_h = height * 3 / 4;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint32_t rgb = 0x2B4F6E;  // background
      if (y < 28) rgb = 0x202020;    // panel
      if (x >= win_x && x < win_x + win_w && y >= win_y && y < win_y + win_h) {
        rgb = 0xFAFAFA;
        const int line = (y - win_y + frame * 3) / 18, in_line = (y - win_y + frame * 3) % 18;
        const int col = (x - win_x) / 9, in_col = (x - win_x) % 9;
        // A "glyph" where a hash of (line, column) says so; short lines end early.
        const std::uint32_t h = static_cast<std::uint32_t>(line * 7919 + col * 104729) * 2654435761u;
        const int line_len = 20 + static_cast<int>((static_cast<std::uint32_t>(line) * 2654435761u >> 26));
        if (in_line >= 4 && in_line < 15 && in_col < 7 && col < line_len && (h >> 28) > 2 &&
            ((h >> (in_line % 16)) & 1))
          rgb = 0x1A1A1A;
      }
      put(x, y, rgb);
    }
  }
  const int box = 80, bx = (frame * 12) % (width - box), by = height - 200;
  for (int y = by; y < by + box; ++y)
    for (int x = bx; x < bx + box; ++x) put(x, y, 0xE04040);
  return px;
}

}  // namespace dovrin::bench
