// The process's capture system: the first use chooses among the X server, the desktop's portal and
// none; tools and tests put their own in place. The choice lives above the systems it chooses from, so
// that they and the types they share include nothing back.
#include <cstdlib>
#include <mutex>
#include <vector>

#include "client/video/capture/portal/portal_system.h"
#include "client/video/capture/system.h"
#include "client/video/capture/x11/x11_system.h"

namespace dovrin::video::capture {

namespace {

struct Chosen {
  std::mutex mutex;
  std::shared_ptr<System> system;
};

Chosen& chosen() {
  static Chosen c;
  return c;
}

// Under a Wayland desktop the portal wins: an X server there is the compatibility one, which sees only
// the windows of X clients. Elsewhere an X server is captured directly, and the portal serves where
// there is none.
std::shared_ptr<System> choose() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool x11 = x11::reachable("");
  if (x11 && (wayland == nullptr || *wayland == '\0')) return x11::x11_system("");
  if (portal::available()) return portal::portal_system();
  if (x11) return x11::x11_system("");
  return no_capture_system();
}

}  // namespace

System& system() {
  Chosen& c = chosen();
  std::lock_guard lock(c.mutex);
  if (!c.system) c.system = choose();
  // Systems are never destroyed while the process may use them: a replaced one is kept alive below.
  return *c.system;
}

void set_system(std::shared_ptr<System> replacement) {
  static std::vector<std::shared_ptr<System>> retired;
  Chosen& c = chosen();
  std::lock_guard lock(c.mutex);
  if (c.system) retired.push_back(std::move(c.system));
  c.system = std::move(replacement);
}

std::expected<Target, CaptureError> Target::display(std::uint32_t id) { return system().display(id); }

std::uint32_t main_display() { return system().main_display(); }
bool has_permission() { return system().has_permission(); }
bool request_permission() { return system().request_permission(); }
bool picker_available() { return system().picker_available(); }
void close_picker() { system().close_picker(); }

}  // namespace dovrin::video::capture
