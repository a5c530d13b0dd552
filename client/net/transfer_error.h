#pragma once
// TransferError: the error of a file transfer. Shown to people as it stands.

#include <string>

#include "client/net/socket.h"

namespace dovrin::net::transfer {

class TransferError {
 public:
  enum class Kind {
    Io,        // "network i/o: {}"
    Refused,   // the text itself (the server's refusal or the client's own size check)
    Protocol,  // "unexpected answer from the server: {}"
  };

  static TransferError io(IoError error) { return TransferError(Kind::Io, std::move(error.text), error.code); }
  static TransferError refused(std::string text) { return TransferError(Kind::Refused, std::move(text)); }
  static TransferError protocol(std::string text) { return TransferError(Kind::Protocol, std::move(text)); }

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  std::error_code io_code() const { return code_; }
  std::string message() const;

 private:
  TransferError(Kind kind, std::string detail, std::error_code code = {})
      : kind_(kind), detail_(std::move(detail)), code_(code) {}

  Kind kind_;
  std::string detail_;
  std::error_code code_;
};

inline std::string TransferError::message() const {
  switch (kind_) {
    case Kind::Io: return "network i/o: " + detail_;
    case Kind::Refused: return detail_;
    case Kind::Protocol: return "unexpected answer from the server: " + detail_;
  }
  return detail_;
}

}  // namespace dovrin::net::transfer
