#pragma once
// The log file: records appended to one file that is rotated once it reaches a size.
//
//   auto sink = log::RotatingFileSink::open("/home/u/.config/dovrin/desktop.log", 4 << 20);
//   if (sink) logger = std::make_shared<spdlog::logger>("dovrin", *sink);
//
// The file holds names, channels and the server address, so it is readable by its owner only: it is
// created 0600, and an existing file of a wider mode is narrowed when opened. When a line would take
// the file past `rotate_at` bytes, the file is renamed to "<name>.1" (replacing an older one) and a new
// one is begun, so the two together stay under about twice the limit. Every line is written straight to
// the file descriptor, so nothing waits in a buffer when the process ends.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include <spdlog/sinks/base_sink.h>

namespace dovrin::log {

// The size at which the log file is moved aside to "<name>.1" and begun again.
inline constexpr std::uint64_t kLogFileRotateBytes = 4u << 20;

// `log_to_file` (log.h) with the rotation size given: records go to standard error and to `path`, which
// is created 0600 (an existing file narrowed to 0600) and rotated at `rotate_at` bytes. When the file
// cannot be opened, records go to standard output only and the answer is false.
bool log_to_file(const std::filesystem::path& path, std::uint64_t rotate_at);

class RotatingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Opens `path` for appending, creating it when missing. The error names the path and the system's
  // reason.
  static std::expected<std::shared_ptr<RotatingFileSink>, std::string> open(std::filesystem::path path,
                                                                            std::uint64_t rotate_at);

  ~RotatingFileSink() override;
  RotatingFileSink(const RotatingFileSink&) = delete;
  RotatingFileSink& operator=(const RotatingFileSink&) = delete;

  // "<path>.1": where the previous part of the log goes at a rotation.
  static std::filesystem::path rotated_path(const std::filesystem::path& path);

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}

 private:
  RotatingFileSink(std::filesystem::path path, std::uint64_t rotate_at, int fd, std::uint64_t size);
  // Moves the current file aside and starts a new one; on failure keeps writing to the current one.
  void rotate();

  std::filesystem::path path_;
  std::uint64_t rotate_at_;
  int fd_;
  std::uint64_t size_;
};

}  // namespace dovrin::log
