/*
 * Turns each kind of connection error into its message, and tells an end made by the other side
 * from a local failure.
 */
#include "client/net/net_error.h"

#include <fmt/format.h>

namespace dovrin::net {

NetError NetError::silent(std::chrono::milliseconds quiet) {
  // The g format drops trailing zeros: 30,000 ms gives "30" and 1,500 ms gives "1.5".
  return NetError(Kind::Silent, fmt::format("{:g}", std::chrono::duration<double>(quiet).count()));
}

std::string NetError::message() const {
  switch (kind_) {
    case Kind::Io: return "network i/o: " + detail_;
    case Kind::Control:
    case Kind::Encode: return detail_;
    case Kind::Rejected: return "server rejected the connection: " + detail_;
    case Kind::ServerTooOld: return "server is older than this app — ask the owner to update it (" + detail_ + ")";
    case Kind::HandshakeClosed: return "server closed the connection during the handshake";
    case Kind::LineTooLong: return fmt::format("control line longer than {} bytes", kMaxControlLine);
    case Kind::Unexpected: return "unexpected message during the handshake: " + detail_;
    case Kind::Silent: return "control connection timed out: nothing heard from the server for " + detail_ + " s";
  }
  // Reached only when kind_ holds none of the named values. Without a default label the compiler
  // can warn when a new kind has no case.
  return detail_;
}

// The codes are compared as portable conditions, so a system ECONNRESET matches as well. A
// time-out is not among them and counts as this side's failure.
bool NetError::peer_ended() const {
  return kind_ == Kind::Io && (code_ == std::errc::connection_reset || code_ == std::errc::broken_pipe ||
                               code_ == std::errc::connection_aborted);
}

}  // namespace dovrin::net
