#pragma once
// One xcb connection to an X server and its first screen; closed when dropped.

#include <xcb/xcb.h>

#include <expected>
#include <memory>
#include <string>

#include "client/video/capture/capture_error.h"

namespace dovrin::video::capture::x11 {

class Connection {
 public:
  // $DISPLAY when `display_name` is empty. `X11` error when no server answers.
  static std::expected<Connection, CaptureError> open(const std::string& display_name);

  xcb_connection_t* get() const { return connection_.get(); }
  xcb_screen_t* screen() const { return screen_; }
  bool broken() const { return xcb_connection_has_error(get()) != 0; }

 private:
  struct Close {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
  };
  std::unique_ptr<xcb_connection_t, Close> connection_;
  xcb_screen_t* screen_ = nullptr;
};

// A reply owned by the caller (xcb hands replies out with malloc).
template <typename T>
struct FreeReply {
  void operator()(T* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply<T>>;

}  // namespace dovrin::video::capture::x11
