#pragma once
// The program's icon as PNG files of the sizes a window manager picks from (16 to 128 px), compiled in
// so that every window has it also where the icon theme does not (a build folder, a window manager
// that reads no desktop entry).
//
//   options.window_icons = entry::window_icons();

#include <span>
#include <vector>

namespace dovrin::desktop::entry {

// The embedded PNG files, smallest first; static data.
std::vector<std::span<const unsigned char>> window_icons();

}  // namespace dovrin::desktop::entry
