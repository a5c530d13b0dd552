/*
 * Reads and writes the lines of a transfer connection by passing each variant to the tagged codec
 * in `members`, which works from the `Table` specialisations in the header.
 */
#include "proto/transfer_msg.h"

namespace dovrin::proto::transfer {

std::expected<TransferReply, control::ControlError> decode_reply(std::string_view line) {
  // The text names the variant and matches the one given to `KindNamesOf` for the reply kinds.
  auto reply = members::decode_tagged<TransferReply>(line, "TransferReply");
  if (!reply) return std::unexpected(control::ControlError{std::move(reply.error())});
  return std::move(*reply);
}

std::string encode_reply(const TransferReply& reply, members::Form form) { return members::encode_tagged(reply, form); }

std::expected<TransferMsg, control::ControlError> decode_request(std::string_view line) {
  auto msg = members::decode_tagged<TransferMsg>(line, "TransferMsg");
  if (!msg) return std::unexpected(control::ControlError{std::move(msg.error())});
  return std::move(*msg);
}

std::string_view kind_name(const TransferMsg& msg) { return members::kind_name(msg); }
std::string_view kind_name(const TransferReply& reply) { return members::kind_name(reply); }

std::string render(const TransferReply& reply) { return members::render_tagged(reply); }
std::string render(const TransferMsg& msg) { return members::render_tagged(msg); }

}  // namespace dovrin::proto::transfer

namespace dovrin::proto::control {

// The returned string converts to a successful result, so no path here yields an error. The object
// form is fixed, while `encode_reply` leaves the form to its caller.
std::expected<std::string, ControlError> encode_line(const transfer::TransferMsg& msg) {
  return members::encode_tagged(msg, members::Form::Object);
}

}  // namespace dovrin::proto::control
