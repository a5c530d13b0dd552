#pragma once
// How the web view draws the page on this machine.
//
//   if (machine_drawing_mode() == DrawingMode::Painted)
//     webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
//
// WebKit's compositing draws every changed frame of the whole view with GL. Where GL is only Mesa's
// software renderer (no GPU render node, or Mesa told to stay in software), compositing a window 32
// times a second for the call view's meters took a core per window; painting only what changed took a
// quarter of that and about 130 MB less memory. With a GPU, WebKit's own choice stands.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace dovrin::desktop::shell {

enum class DrawingMode {
  Composited,  // WebKit's default: a GPU is there to composite
  Painted,     // no hardware GL: WebKit paints the changed regions in software, without compositing
};

// Whether `dri_dir` (normally /dev/dri) holds a GPU render node (renderD*), the device hardware GL
// renders through. A missing or unreadable folder has none.
bool has_render_node(const std::filesystem::path& dri_dir);

// The mode for a machine with or without a render node, given the value of LIBGL_ALWAYS_SOFTWARE
// (empty when unset): Mesa's true values ("1", "true", "yes", "y", "on", any case) force software GL.
DrawingMode drawing_mode(bool render_node, std::string_view libgl_always_software);

// The mode for this machine: /dev/dri and LIBGL_ALWAYS_SOFTWARE, read once.
DrawingMode machine_drawing_mode();

// The heap size (bytes, as JavaScriptCore reads JSC_largeHeapSize) below which the page's JS heap
// waits for no growth before a full collection: JavaScriptCore's own 32 MiB let the talking window's
// page hold 42-51 MB of mostly garbage in a call, against 30-31 MB with this; above it the heap grows
// by JavaScriptCore's usual factor.
inline constexpr const char* kPageHeapSize = "8000000";

// Sets what WebKit's web processes read from the environment they inherit for `mode`. Painted: the
// page still composites while native tiles lie under it, and WebKit's GPU painting of its layers
// through Mesa's software GL held about 60 MB more in the web process (GL textures and Skia's caches)
// and took three times the CPU of painting the layers on the CPU, which this asks for
// (WEBKIT_SKIA_ENABLE_CPU_RENDERING). Composited: nothing more. In either mode the page's JS heap
// collects from kPageHeapSize on (JSC_largeHeapSize). A value already set in the environment is
// kept. Call before the first web view is made and before other threads start (it calls setenv).
// Answers the names it set (not those kept): what programs the application starts should not inherit.
std::vector<std::string> set_web_process_environment(DrawingMode mode);

}  // namespace dovrin::desktop::shell
