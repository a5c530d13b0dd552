#pragma once
// A private connection to the session bus, and the calls of the desktop's screen-cast portal made
// over it: plain method calls, and requests whose answer comes later as the Response signal of a
// Request object (see the portal's documentation of org.freedesktop.portal.Request).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "client/video/capture/capture_error.h"
#include "client/video/capture/portal/gio.h"

namespace dovrin::video::capture::portal {

inline constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";

// The session bus's address: `address` when given, else $DBUS_SESSION_BUS_ADDRESS, else the bus
// socket in $XDG_RUNTIME_DIR; none when there is no session bus (never starts one).
std::optional<std::string> session_bus_address(const std::string& address);

class Bus {
 public:
  // Connects to the bus at `address` (see session_bus_address), within `within`; the calling thread's
  // default context is `context` while connecting.
  static std::expected<std::shared_ptr<Bus>, CaptureError> connect(const std::string& address,
                                                                   std::chrono::milliseconds within,
                                                                   ThreadContext& context);
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  GDBusConnection* get() const { return connection_.get(); }
  // This connection's unique name as request and session paths carry it (":1.42" is "1_42").
  const std::string& sender_id() const { return sender_id_; }

  // Calls `interface`.`method` at `path` of the portal with `params` (floating references are taken),
  // waiting `within` at most for the reply of type `reply_type`. No reply in time is
  // `CaptureError::NoAnswer`; an error reply is `CaptureError::Portal` with "{method}: {message}".
  // `fds`, when given, receives the file descriptors sent with the reply.
  std::expected<VariantPtr, CaptureError> call(const char* path, const char* interface, const char* method,
                                               GVariant* params, const char* reply_type,
                                               std::chrono::milliseconds within,
                                               ObjectPtr<GUnixFDList>* fds = nullptr) const;
  // Calls `interface`.`method` at `path` without arguments and without waiting for (or wanting) a reply.
  void send(const char* path, const char* interface, const char* method) const;

 private:
  Bus(ObjectPtr<GDBusConnection> connection, std::string sender_id)
      : connection_(std::move(connection)), sender_id_(std::move(sender_id)) {}
  ObjectPtr<GDBusConnection> connection_;
  std::string sender_id_;
};

// A fresh token for the handle_token and session_handle_token options.
std::string next_token();

// A portal request's answer: 0 success, 1 cancelled by the user, 2 ended otherwise; with its results.
struct Response {
  std::uint32_t code = 2;
  VariantPtr results;  // a{sv}
};

// Calls `method` of the screen-cast interface with `params`, whose options carry `token` as their
// handle_token, and waits on `context` for the request's Response: `within` at most (none: as long as
// it takes), the method's reply `reply_within` at most. No answer in time is `CaptureError::NoAnswer`;
// the portal leaving the bus meanwhile is `CaptureError::Portal`. When `stop` is set (and `context`
// woken) the request is closed and none is returned.
std::expected<std::optional<Response>, CaptureError> request(const Bus& bus, ThreadContext& context, const char* method,
                                                             GVariant* params, const std::string& token,
                                                             std::optional<std::chrono::milliseconds> within,
                                                             std::chrono::milliseconds reply_within,
                                                             const std::atomic<bool>* stop = nullptr);

// Subscribes `on_gone` to the portal leaving the bus, on the calling thread's default context.
Subscription on_portal_gone(const Bus& bus, void (*on_gone)(gpointer), gpointer data);

}  // namespace dovrin::video::capture::portal
