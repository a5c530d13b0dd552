#pragma once
// NetError: the error of the control connection and the media socket. Each kind has a fixed lower-case
// message; errors of the wire codecs are shown with their own text, unchanged.

#include <chrono>
#include <cstddef>
#include <string>

#include "client/net/socket.h"

namespace dovrin::net {

class NetError {
 public:
  enum class Kind {
    Io,               // "network i/o: {}"
    Control,          // the control codec's own text
    Encode,           // the media datagram builder's own text
    Rejected,         // "server rejected the connection: {}"
    ServerTooOld,     // "server is older than this app — ask the owner to update it ({})"
    HandshakeClosed,  // "server closed the connection during the handshake"
    LineTooLong,      // "control line longer than 65536 bytes"
    Unexpected,       // "unexpected message during the handshake: {}"
    Silent,           // "control connection timed out: nothing heard from the server for {} s"
  };

  static NetError io(IoError error) { return NetError(Kind::Io, std::move(error.text), error.code); }
  static NetError control(std::string codec_text) { return NetError(Kind::Control, std::move(codec_text)); }
  static NetError encode(std::string encode_text) { return NetError(Kind::Encode, std::move(encode_text)); }
  static NetError rejected(std::string server_text) { return NetError(Kind::Rejected, std::move(server_text)); }
  static NetError server_too_old(std::string server_text) {
    return NetError(Kind::ServerTooOld, std::move(server_text));
  }
  static NetError handshake_closed() { return NetError(Kind::HandshakeClosed, {}); }
  static NetError line_too_long() { return NetError(Kind::LineTooLong, {}); }
  static NetError unexpected(std::string what) { return NetError(Kind::Unexpected, std::move(what)); }
  // Nothing arrived for `quiet` (shown in seconds).
  static NetError silent(std::chrono::milliseconds quiet);

  Kind kind() const { return kind_; }
  // The carried text: the I/O error's, the codec's, the server's or the unexpected message's (for
  // Silent the seconds).
  const std::string& detail() const { return detail_; }
  // The system error of an Io error (empty for the others).
  std::error_code io_code() const { return code_; }
  // The message shown to people and written to the log.
  std::string message() const;
  // An Io error that says the other side ended the link: reset, aborted, or a write after it closed.
  bool peer_ended() const;

 private:
  NetError(Kind kind, std::string detail, std::error_code code = {})
      : kind_(kind), detail_(std::move(detail)), code_(code) {}

  Kind kind_;
  std::string detail_;
  std::error_code code_;
};

// The longest control line, in bytes before its newline.
inline constexpr std::size_t kMaxControlLine = 65536;

}  // namespace dovrin::net
