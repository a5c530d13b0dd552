/*
 * Appends each formatted log line straight to a file descriptor and moves the file aside when the
 * next line would pass a limit. open() takes the descriptor and current size from open_for_append;
 * from then on sink_it_ keeps the size by its own count, and rotate() replaces both with those of
 * a new file. base_sink calls sink_it_ with its mutex held, so this state needs no lock here.
 */
#include "runtime/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "runtime/try.h"

namespace dovrin::log {
namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

struct Opened {
  int fd;
  std::uint64_t size;
};

std::expected<Opened, std::string> open_for_append(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kOwnerOnly);
  if (fd < 0) return std::unexpected(fmt::format("{}: {}", path.string(), std::strerror(errno)));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first because close() may overwrite errno.
    const int e = errno;
    ::close(fd);
    return std::unexpected(fmt::format("{}: {}", path.string(), std::strerror(e)));
  }
  // A file left by an older build may be world-readable; a failure to narrow it is no reason to
  // lose the log.
  if ((st.st_mode & 07777) != kOwnerOnly) (void)::fchmod(fd, kOwnerOnly);
  // Starting from the existing length makes a reopened log count towards the limit.
  return Opened{fd, static_cast<std::uint64_t>(st.st_size)};
}

void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a full disk drops the line; logging never stops the program
    // write() may take only part of the line, so the loop goes on with the rest.
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

std::expected<std::shared_ptr<RotatingFileSink>, std::string> RotatingFileSink::open(std::filesystem::path path,
                                                                                     std::uint64_t rotate_at) {
  const auto opened = TRY(open_for_append(path));
  return std::shared_ptr<RotatingFileSink>(new RotatingFileSink(std::move(path), rotate_at, opened.fd, opened.size));
}

RotatingFileSink::RotatingFileSink(std::filesystem::path path, std::uint64_t rotate_at, int fd, std::uint64_t size)
    : path_(std::move(path)), rotate_at_(rotate_at), fd_(fd), size_(size) {}

RotatingFileSink::~RotatingFileSink() {
  if (fd_ >= 0) ::close(fd_);
}

std::filesystem::path RotatingFileSink::rotated_path(const std::filesystem::path& path) {
  std::filesystem::path rotated = path;
  rotated += ".1";
  return rotated;
}

void RotatingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t line;
  formatter_->format(msg, line);
  // With a limit of 100 and 90 bytes in the file, a 10-byte line still fits and a 20-byte line
  // rotates first. An empty file is never rotated, so a line longer than the limit is written
  // whole.
  if (size_ > 0 && size_ + line.size() > rotate_at_) rotate();
  write_all(fd_, line.data(), line.size());
  size_ += line.size();
}

void RotatingFileSink::rotate() {
  // The descriptor follows the file, not its name, so fd_ stays usable after the rename.
  if (::rename(path_.c_str(), rotated_path(path_).c_str()) != 0) return;
  auto next = open_for_append(path_);
  if (!next) return;  // the renamed file keeps taking lines through the old descriptor
  ::close(fd_);
  fd_ = next->fd;
  size_ = next->size;
}

}  // namespace dovrin::log
