#pragma once
// The control-line codec: one JSON object per line in each direction.
//
// The client writes `ClientMsg` with `encode_line` and reads `ServerMsg` with `decode_line`; a test
// server uses the other two functions for the opposite direction. Lines are compact, "type" first, the
// members in declaration order. A received line may be in the object form {"type":"Kind",...} (tag
// anywhere among the members) or in the array form ["Kind", members by position...].
//
// Every operation here is pure and may run on any thread at the same time.

#include <expected>
#include <string>
#include <string_view>

#include "proto/client_msg.h"
#include "proto/json.h"
#include "proto/members.h"
#include "proto/records.h"
#include "proto/server_msg.h"

namespace dovrin::proto::control {

// One error of the JSON reader or writer, wrapped for the control connection.
struct ControlError {
  json::Error error;

  // "invalid control message: {error text}"; also the form in which it is logged.
  std::string text() const;
  bool operator==(const ControlError&) const = default;
};

// Writes one client message as a complete line ending in "\n". Never fails for `ClientMsg`; the error
// stays in the signature for callers to pass on.
std::expected<std::string, ControlError> encode_line(const ClientMsg& msg);

// Writes one server message as a complete line (for test servers and tests), in the object form or
// the positional array form.
std::expected<std::string, ControlError> encode_line(const ServerMsg& msg, members::Form form = members::Form::Object);

// Reads one received line, with or without its "\n" or "\r\n", into a server message.
std::expected<ServerMsg, ControlError> decode_line(std::string_view line);

// Reads one line sent by a client (for test servers), by the same rules with "ClientMsg" in the texts.
std::expected<ClientMsg, ControlError> decode_client_line(std::string_view line);

// The kind name of a message ("Welcome", "Ping", ...).
std::string_view kind_name(const ServerMsg& msg);
std::string_view kind_name(const ClientMsg& msg);

// The one-line debug rendering: "Pong { nonce: 5 }", "ReadState(ReadState { ... })", "LeaveChannel".
std::string render(const ServerMsg& msg);
std::string render(const ClientMsg& msg);

// The debug rendering of a record ("NotifyPref { channel_id: 4, level: Off }") or an enumeration
// value ("Off"); any type with a member table or enumeration names.
template <typename T>
requires members::HasTable<T> || members::NamedEnum<T> std::string render(const T& value) {
  return members::render(value);
}

}  // namespace dovrin::proto::control
