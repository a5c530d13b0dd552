#pragma once
// A private Xvfb for tests: started as a child process on a free display number spread by process id, with
// one screen of the given size at 24 bits, no TCP listener, and stopped by its pid. A drawing
// connection paints known content on the root window, so capture tests see what they drew.
//
//   auto x = XvfbServer::start(3024, 1964);
//   (*x)->fill(0, 0, 100, 100, 0xFF0000);        // red square at the top left
//   capture::x11::x11_system((*x)->display());

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

struct xcb_connection_t;

namespace dovrin::testing {

class XvfbServer {
 public:
  // An error text when Xvfb cannot be started or does not answer within 10 s.
  static std::expected<std::unique_ptr<XvfbServer>, std::string> start(int width, int height);

  // Stops Xvfb (SIGTERM, SIGKILL after 3 s) and reaps it. Idempotent.
  void stop();
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // ":N", for xcb_connect and $DISPLAY.
  const std::string& display() const { return display_; }
  pid_t pid() const { return pid_; }

  // Paints a rectangle of the root window with 0xRRGGBB and waits until the server has done it.
  void fill(int x, int y, int width, int height, std::uint32_t rgb);
  // Moves the pointer to (x, y) of the root window.
  void move_pointer(int x, int y);

 private:
  XvfbServer() = default;
  pid_t pid_ = -1;
  std::string display_;
  xcb_connection_t* connection_ = nullptr;
};

}  // namespace dovrin::testing
