#pragma once
// Where a download's bytes go: a file being written, or memory.

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <span>
#include <vector>

#include "client/net/socket.h"

namespace dovrin::net::transfer {

// A byte writer. Called on the downloading thread only.
class Sink {
 public:
  virtual ~Sink() = default;
  // Takes all of `bytes`.
  virtual std::expected<void, IoError> write(std::span<const std::uint8_t> bytes) = 0;
  // Makes everything written so far durable enough for the caller to use it.
  virtual std::expected<void, IoError> flush() = 0;
};

// Collects the bytes in memory.
class MemorySink final : public Sink {
 public:
  std::expected<void, IoError> write(std::span<const std::uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return {};
  }
  std::expected<void, IoError> flush() override { return {}; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Writes a new file (created, or truncated when it exists); closed on destruction.
class FileSink final : public Sink {
 public:
  static std::expected<FileSink, IoError> create(const std::filesystem::path& path);
  FileSink(FileSink&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}
  FileSink& operator=(FileSink&&) = delete;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;
  ~FileSink() override;

  std::expected<void, IoError> write(std::span<const std::uint8_t> bytes) override;
  std::expected<void, IoError> flush() override;

 private:
  explicit FileSink(std::FILE* file) : file_(file) {}
  std::FILE* file_;
};

}  // namespace dovrin::net::transfer
