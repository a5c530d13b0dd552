#pragma once
// Memory that another process reads through a file descriptor (a memfd): a channel message is written
// into it once, and the page's process is handed the descriptor instead of the bytes.
//
//   auto buffer = SharedBuffer::create(size);          // or an old one made large enough by reserve()
//   std::memcpy(buffer->data().data(), bytes, size);
//   send(buffer->fd());                                // the reader preads the first `size` bytes
//
// Move-only; the descriptor and the mapping are released with the object. A reader that got a
// duplicate of the descriptor keeps the memory alive on its own, so rewriting a buffer is safe only
// once the reader said it is done with it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace dovrin::desktop::shell {

class SharedBuffer {
 public:
  // A buffer of at least `capacity` bytes, its pages already in place. Fails with the system's reason.
  static std::expected<SharedBuffer, std::string> create(std::size_t capacity);

  SharedBuffer(SharedBuffer&& other) noexcept;
  SharedBuffer& operator=(SharedBuffer&& other) noexcept;
  SharedBuffer(const SharedBuffer&) = delete;
  SharedBuffer& operator=(const SharedBuffer&) = delete;
  ~SharedBuffer();

  // Grows the buffer to hold at least `size` bytes; what it held is not kept. Never shrinks it.
  std::expected<void, std::string> reserve(std::size_t size);

  std::span<std::uint8_t> data() { return {base_, capacity_}; }
  std::span<const std::uint8_t> data() const { return {base_, capacity_}; }
  std::size_t capacity() const { return capacity_; }
  int fd() const { return fd_; }

 private:
  SharedBuffer(int fd, std::uint8_t* base, std::size_t capacity) : fd_(fd), base_(base), capacity_(capacity) {}
  void release();

  int fd_ = -1;
  std::uint8_t* base_ = nullptr;
  std::size_t capacity_ = 0;
};

}  // namespace dovrin::desktop::shell
