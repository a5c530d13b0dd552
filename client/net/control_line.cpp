/*
 * Reads one control line and sorts the outcome into a line, an over-long line or the end of the
 * stream.
 */
#include "client/net/control_line.h"

namespace dovrin::net::control {

std::expected<bool, NetError> read_line(BufferedReader& reader, std::string& line) {
  line.clear();
  // The extra byte is room for the newline: 65,536 bytes plus '\n' still pass, while 65,537 bytes
  // without one are too long.
  auto read = reader.read_until_newline(line, kMaxControlLine + 1);
  if (!read) return std::unexpected(NetError::io(read.error()));
  if (line.ends_with('\n')) return true;
  if (line.size() > kMaxControlLine) return std::unexpected(NetError::line_too_long());
  return false;
}

}  // namespace dovrin::net::control
