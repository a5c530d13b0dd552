#include "client/net/net_error.h"

#include <fmt/format.h>

namespace dovrin::net {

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
  }
  return detail_;
}

}  // namespace dovrin::net
