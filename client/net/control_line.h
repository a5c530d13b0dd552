#pragma once
// Reading one control line off the connection, through the line limit.

#include <expected>
#include <string>

#include "client/net/net_error.h"
#include "client/net/socket.h"

namespace dovrin::net::control {

// Clears `line` and reads up to and including the next newline, but never more than 65,537 bytes.
// Answers true for a line (the buffer ends with '\n'), false at the end of the stream (nothing read,
// or a last fragment cut off by the end of the stream), NetError::LineTooLong when more than 65,536
// bytes came without a newline, NetError::Io when the read failed.
std::expected<bool, NetError> read_line(BufferedReader& reader, std::string& line);

}  // namespace dovrin::net::control
