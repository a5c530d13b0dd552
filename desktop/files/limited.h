#pragma once
// The writers a chat picture is downloaded through: the partial file behind an 8,192-byte buffer, and
// `Limited` in front of it, which stops a download at 8,388,608 bytes while it streams instead of
// trusting the size the server announced.
//
//   auto part = BufferedFile::create(dir / "42.part");    // created or truncated, 0666 before the mask
//   Limited limited(*part);
//   transfer::download(server, session, 42, limited, nullptr);

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <vector>

#include "client/net/transfer_sink.h"

namespace dovrin::desktop::files {

// A file written through a buffer of `kBuffer` bytes; a write larger than the free space flushes the
// buffer first and goes to the file directly when it would not fit at all. Closed on destruction
// without flushing: whatever was not flushed is dropped.
class BufferedFile final : public net::transfer::Sink {
 public:
  static constexpr std::size_t kBuffer = 8'192;

  static std::expected<BufferedFile, net::IoError> create(const std::filesystem::path& path);
  BufferedFile(BufferedFile&& other) noexcept;
  BufferedFile& operator=(BufferedFile&&) = delete;
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;
  ~BufferedFile() override;

  std::expected<void, net::IoError> write(std::span<const std::uint8_t> bytes) override;
  std::expected<void, net::IoError> flush() override;

 private:
  explicit BufferedFile(int fd);
  std::expected<void, net::IoError> write_through(std::span<const std::uint8_t> bytes);

  int fd_ = -1;
  std::vector<std::uint8_t> buffer_;
};

// Counts every byte offered to it before writing anything. Once the count passes the limit, that write
// and every later one fail with "too large for a preview" and nothing more reaches the file.
class Limited final : public net::transfer::Sink {
 public:
  static constexpr std::uint64_t kLimit = 8'388'608;

  explicit Limited(net::transfer::Sink& inner, std::uint64_t limit = kLimit) : inner_(inner), limit_(limit) {}

  std::expected<void, net::IoError> write(std::span<const std::uint8_t> bytes) override;
  std::expected<void, net::IoError> flush() override { return inner_.flush(); }

  // The bytes offered so far, refused ones included.
  std::uint64_t offered() const { return offered_; }

 private:
  net::transfer::Sink& inner_;
  std::uint64_t limit_;
  std::uint64_t offered_ = 0;
};

}  // namespace dovrin::desktop::files
