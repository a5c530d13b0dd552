/*
 * Lists an X server's monitors and turns a chosen one into a capture target. Each query opens its
 * own connection from the stored display name, so no monitor list is cached and ids are looked up
 * afresh per request. The picker call takes the same path as a direct request, using the main
 * display's id, and passes the target or the error text to `answer`.
 */
#include "client/video/capture/x11/x11_system.h"

#include <xcb/randr.h>

#include <algorithm>

#include "client/video/capture/picker.h"
#include "client/video/capture/x11/connection.h"
#include "client/video/capture/x11/x11_source.h"
#include "runtime/try.h"

namespace dovrin::video::capture::x11 {

namespace {

// An empty list stands for every failure here, which lets `monitors` fall back to the whole screen
// instead of reporting an error.
std::vector<Monitor> randr_monitors(const Connection& c) {
  std::vector<Monitor> out;
  // xcb owns this extension data, so it stays a raw pointer and must not be freed, unlike the
  // replies.
  const auto* ext = xcb_get_extension_data(c.get(), &xcb_randr_id);
  if (ext == nullptr || !ext->present) return out;
  Reply<xcb_randr_query_version_reply_t> version(
      xcb_randr_query_version_reply(c.get(), xcb_randr_query_version(c.get(), 1, 5), nullptr));
  // The monitor request needs RandR 1.5: 1.4 is turned away, 1.5 and 2.0 pass.
  if (!version || version->major_version < 1 || (version->major_version == 1 && version->minor_version < 5)) return out;
  // The final 1 asks for active monitors only.
  Reply<xcb_randr_get_monitors_reply_t> reply(
      xcb_randr_get_monitors_reply(c.get(), xcb_randr_get_monitors(c.get(), c.screen()->root, 1), nullptr));
  if (!reply) return out;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0; xcb_randr_monitor_info_next(&it)) {
    const xcb_randr_monitor_info_t& m = *it.data;
    if (m.width == 0 || m.height == 0) continue;
    out.push_back({m.name, m.primary != 0, m.x, m.y, m.width, m.height});
  }
  return out;
}

class X11System final : public System {
 public:
  explicit X11System(std::string display_name) : display_name_(std::move(display_name)) {}

  std::uint32_t main_display() override {
    const auto found = monitors(display_name_);
    // Zero is also the id of the whole-screen fallback. If the server cannot be reached, `display`
    // fails on its own `monitors` call and reports why.
    if (!found || found->empty()) return 0;
    const auto primary = std::ranges::find_if(*found, &Monitor::primary);
    return primary != found->end() ? primary->id : found->front().id;
  }
  bool has_permission() override { return reachable(display_name_); }
  bool request_permission() override { return has_permission(); }
  bool picker_available() override { return false; }

  std::expected<Target, CaptureError> display(std::uint32_t id) override {
    const auto found = TRY(monitors(display_name_));
    const auto m = std::ranges::find(found, id, &Monitor::id);
    // The id may come from an earlier listing, and that monitor can be gone by now.
    if (m == found.end()) return std::unexpected(CaptureError::no_display(id));
    return Target{monitor_source(display_name_, *m), capture_size(m->width, m->height)};
  }

  void present_picker() override {
    auto target = display(main_display());
    if (target) {
      answer(std::move(*target));
    } else {
      answer(target.error().message());
    }
  }
  void close_picker() override {}

 private:
  std::string display_name_;
};

}  // namespace

std::expected<std::vector<Monitor>, CaptureError> monitors(const std::string& display_name) {
  auto c = TRY(Connection::open(display_name));
  auto found = randr_monitors(c);
  if (found.empty()) found.push_back({0, true, 0, 0, c.screen()->width_in_pixels, c.screen()->height_in_pixels});
  return found;
}

bool reachable(const std::string& display_name) { return Connection::open(display_name).has_value(); }

std::shared_ptr<System> x11_system(std::string display_name) {
  return std::make_shared<X11System>(std::move(display_name));
}

}  // namespace dovrin::video::capture::x11
