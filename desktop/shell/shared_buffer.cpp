#include "desktop/shell/shared_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "runtime/try.h"

namespace dovrin::desktop::shell {
namespace {

// Whole pages, and a little room to grow, so that a stream of slightly larger frames does not resize
// the buffer each time.
std::size_t rounded(std::size_t size) {
  constexpr std::size_t kStep = std::size_t{64} << 10;
  return std::max(kStep, (size + kStep - 1) / kStep * kStep);
}

std::string failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The pages are put in place at once: faulting them in one by one on the first write costs more than
// the copy itself.
std::expected<std::uint8_t*, std::string> map(int fd, std::size_t size) {
  void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (base == MAP_FAILED) return std::unexpected(failure("mmap of a channel buffer"));
  return static_cast<std::uint8_t*>(base);
}

}  // namespace

std::expected<SharedBuffer, std::string> SharedBuffer::create(std::size_t capacity) {
  const int fd = ::memfd_create("dovrin-channel", MFD_CLOEXEC);
  if (fd < 0) return std::unexpected(failure("memfd_create"));
  const std::size_t size = rounded(capacity);
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    std::string why = failure("ftruncate of a channel buffer");
    ::close(fd);
    return std::unexpected(std::move(why));
  }
  auto base = map(fd, size);
  if (!base) {
    ::close(fd);
    return std::unexpected(base.error());
  }
  return SharedBuffer(fd, *base, size);
}

SharedBuffer::SharedBuffer(SharedBuffer&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      base_(std::exchange(other.base_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)) {}

SharedBuffer& SharedBuffer::operator=(SharedBuffer&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    base_ = std::exchange(other.base_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

SharedBuffer::~SharedBuffer() { release(); }

void SharedBuffer::release() {
  if (base_) ::munmap(base_, capacity_);
  if (fd_ >= 0) ::close(fd_);
  base_ = nullptr;
  fd_ = -1;
  capacity_ = 0;
}

std::expected<void, std::string> SharedBuffer::reserve(std::size_t size) {
  if (size <= capacity_) return {};
  const std::size_t grown = rounded(size);
  if (::ftruncate(fd_, static_cast<off_t>(grown)) != 0)
    return std::unexpected(failure("ftruncate of a channel buffer"));
  auto base = TRY(map(fd_, grown));
  ::munmap(base_, capacity_);
  base_ = base;
  capacity_ = grown;
  return {};
}

}  // namespace dovrin::desktop::shell
