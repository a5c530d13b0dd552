/*
 * Prints how the desktop draws its tray icon and which push-to-talk combinations it accepts. A
 * refused combination is an ordinary answer, so only a bad tray-icon argument gives a status other
 * than 0.
 */
#include "tools/shellprobe/menu_probe.h"

#include <cstdio>
#include <iostream>
#include <string>

#include "desktop/hotkey/accelerator.h"
#include "desktop/menu/tray_icon.h"

namespace dovrin::shellprobe {

int probe_tray_icon(std::span<const std::string_view> args) {
  if (args.size() != 1 || (args[0] != "idle" && args[0] != "call" && args[0] != "muted")) {
    std::fputs("usage: shellprobe tray-icon idle|call|muted\n", stderr);
    return 2;
  }
  namespace menu = desktop::menu;
  // "idle" passes false and false, "call" true and false, "muted" true and true.
  const menu::TrayIconImage image = menu::draw_tray_icon(args[0] != "idle", args[0] == "muted");
  long sum = 0;
  for (int y = 0; y < menu::kTrayIconSize; ++y) {
    for (int x = 0; x < menu::kTrayIconSize; ++x) {
      // Pixels take four bytes each, row by row, with alpha last: x 1, y 0 reads index 7.
      const int alpha = image[static_cast<std::size_t>((y * menu::kTrayIconSize + x) * 4 + 3)];
      sum += alpha;
      std::printf(x == 0 ? "%d" : " %d", alpha);
    }
    std::printf("\n");
  }
  std::printf("sum %ld\n", sum);
  return 0;
}

int probe_ptt_key() {
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto accelerator = desktop::hotkey::ptt_accelerator(line);
    if (accelerator)
      std::printf("OK\n");
    else
      std::printf("ERR %s\n", accelerator.error().c_str());
  }
  return 0;
}

}  // namespace dovrin::shellprobe
