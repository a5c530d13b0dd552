#pragma once
// The script every web view runs at document start, before the page's own script: it defines
// window.__DOVRIN_SHELL__, the page's only way to the native side (commands over the `ipc` scheme,
// named events, ordered binary channels, windows by label, custom-scheme addresses).

#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/shell/drawing_mode.h"

namespace dovrin::desktop::shell {

// The bridge script for the window labelled `label`, telling the page whether its view is drawn without
// hardware GL (the machine's drawing mode paints in software).
std::string bridge_script(std::string_view label,
                          bool software_drawing = machine_drawing_mode() == DrawingMode::Painted);

// The script that calls the page's listeners of `event` with `payload_json` (a JSON text; "null" for
// none). `this_window_only`: the event was addressed to this window alone.
std::string emit_script(std::string_view event, std::string_view payload_json, bool this_window_only);

// The script that hands one message of channel `id` to the page, as base64 text.
std::string message_script(std::uint32_t id, std::string_view base64);

// The page-start script of the --motion setting: exactly `window.__dovrinMotion = "{value}";`.
std::string motion_script(std::string_view value);

}  // namespace dovrin::desktop::shell
