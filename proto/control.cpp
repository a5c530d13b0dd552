/*
 * Turns control messages into text lines and back by handing each call to the tagged codec in
 * `members`, and rewraps a failed decode as `ControlError`, so that callers see the prefix which
 * `text()` puts before the JSON error.
 */
#include "proto/control.h"

namespace dovrin::proto::control {

std::string ControlError::text() const { return "invalid control message: " + error.text(); }

std::expected<std::string, ControlError> encode_line(const ClientMsg& msg) {
  return members::encode_tagged(msg, members::Form::Object);
}

std::expected<std::string, ControlError> encode_line(const ServerMsg& msg, members::Form form) {
  return members::encode_tagged(msg, form);
}

std::expected<ServerMsg, ControlError> decode_line(std::string_view line) {
  auto msg = members::decode_tagged<ServerMsg>(line, "ServerMsg");
  if (!msg) return std::unexpected(ControlError{std::move(msg.error())});
  // `*msg` lives inside an expected with a different error type, so without the explicit move the
  // message would be copied into the result.
  return std::move(*msg);
}

std::expected<ClientMsg, ControlError> decode_client_line(std::string_view line) {
  auto msg = members::decode_tagged<ClientMsg>(line, "ClientMsg");
  if (!msg) return std::unexpected(ControlError{std::move(msg.error())});
  return std::move(*msg);
}

std::string_view kind_name(const ServerMsg& msg) { return members::kind_name(msg); }
std::string_view kind_name(const ClientMsg& msg) { return members::kind_name(msg); }

std::string render(const ServerMsg& msg) { return members::render_tagged(msg); }
std::string render(const ClientMsg& msg) { return members::render_tagged(msg); }

}  // namespace dovrin::proto::control
