/*
 * Decides from the render nodes and Mesa's software switch how pages are drawn, and prepares the
 * environment that web processes inherit to match.
 */
#include "desktop/shell/drawing_mode.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <system_error>

namespace dovrin::desktop::shell {

bool has_render_node(const std::filesystem::path& dri_dir) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dri_dir, ec);
  if (ec) return false;
  for (const auto& entry : it)
    if (entry.path().filename().string().starts_with("renderD")) return true;
  return false;
}

DrawingMode drawing_mode(bool render_node, std::string_view libgl_always_software) {
  std::string value(libgl_always_software);
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF.
  std::ranges::transform(value, value.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const bool forced_software = value == "1" || value == "true" || value == "yes" || value == "y" || value == "on";
  // With a render node, "YES" becomes "yes" and gives Painted, while "0" or an empty value gives
  // Composited.
  return render_node && !forced_software ? DrawingMode::Composited : DrawingMode::Painted;
}

DrawingMode machine_drawing_mode() {
  // Worked out at the first call; later changes to the environment or the device folder are not
  // seen.
  static const DrawingMode mode = [] {
    const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    return drawing_mode(has_render_node("/dev/dri"), software ? software : "");
  }();
  return mode;
}

std::vector<std::string> set_web_process_environment(DrawingMode mode) {
  std::vector<std::string> set;
  auto set_unless_given = [&](const char* name, const char* value) {
    // A variable set to an empty string also counts as given: it is kept and not reported.
    if (std::getenv(name) != nullptr) return;
    ::setenv(name, value, /*overwrite=*/0);
    set.emplace_back(name);
  };
  if (mode == DrawingMode::Painted) set_unless_given("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1");
  set_unless_given("JSC_largeHeapSize", kPageHeapSize);
  return set;
}

}  // namespace dovrin::desktop::shell
