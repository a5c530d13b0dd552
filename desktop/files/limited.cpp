/*
 * Writes a byte stream to a file descriptor, gathering small pieces in memory, with a byte limit
 * that can be put in front. Limited counts and then forwards to its inner sink; BufferedFile
 * collects until a piece would overflow the buffer, and write_through hands the bytes to the
 * system.
 */
#include "desktop/files/limited.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

namespace dovrin::desktop::files {

std::expected<BufferedFile, net::IoError> BufferedFile::create(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(net::IoError(std::error_code(errno, std::system_category())));
  return BufferedFile(fd);
}

BufferedFile::BufferedFile(int fd) : fd_(fd) { buffer_.reserve(kBuffer); }

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
BufferedFile::BufferedFile(BufferedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), buffer_(std::move(other.buffer_)) {}

BufferedFile::~BufferedFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, net::IoError> BufferedFile::write_through(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(net::IoError(std::error_code(errno, std::system_category())));
    }
    // The system may take fewer bytes than asked, so the loop goes on with the rest.
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, net::IoError> BufferedFile::write(std::span<const std::uint8_t> bytes) {
  // With 8,000 bytes held, 200 more would make 8,200, so the held ones go out first and the order
  // is kept.
  if (buffer_.size() + bytes.size() > kBuffer) {
    if (auto flushed = flush(); !flushed) return flushed;
  }
  // The buffer is empty whenever this is true, so a direct write cannot overtake earlier bytes.
  if (bytes.size() >= kBuffer) return write_through(bytes);
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return {};
}

std::expected<void, net::IoError> BufferedFile::flush() {
  auto written = write_through(buffer_);
  // What was written stays written; on a failure the rest is dropped with the download.
  buffer_.clear();
  return written;
}

std::expected<void, net::IoError> Limited::write(std::span<const std::uint8_t> bytes) {
  // The count stops at the maximum instead of wrapping, so a stream past its limit cannot fall
  // below it again.
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - offered_;
  offered_ += std::min<std::uint64_t>(bytes.size(), room);
  if (offered_ > limit_)
    return std::unexpected(net::IoError(std::make_error_code(std::errc::file_too_large), "too large for a preview"));
  return inner_.write(bytes);
}

}  // namespace dovrin::desktop::files
