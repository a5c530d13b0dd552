/*
 * Writes a download to disk through a buffered stdio stream and turns errno into an IoError when a
 * call fails.
 */
#include "client/net/transfer_sink.h"

#include <cerrno>

namespace dovrin::net::transfer {
namespace {

IoError last_errno() { return IoError(std::error_code(errno, std::system_category())); }

}  // namespace

std::expected<FileSink, IoError> FileSink::create(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "wbe");
  if (!file) return std::unexpected(last_errno());
  return FileSink(file);
}

// A moved-from sink holds null, so only its last owner closes the stream.
FileSink::~FileSink() {
  if (file_) std::fclose(file_);
}

std::expected<void, IoError> FileSink::write(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return {};
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) return std::unexpected(last_errno());
  return {};
}

std::expected<void, IoError> FileSink::flush() {
  // Writes may still sit in the stdio buffer, so a full disk can show up only here.
  if (std::fflush(file_) != 0) return std::unexpected(last_errno());
  return {};
}

}  // namespace dovrin::net::transfer
