// Saving a chat file into the Downloads folder.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "appcore/backend/backend.h"
#include "client/net/unique_path.h"
#include "proto/transfer.h"
#include "runtime/log.h"

namespace dovrin::appcore {

namespace {

constexpr std::string_view kLog = "appcore::backend";
constexpr std::size_t kBuffer = 8192;
// A cleaned name longer than this cannot be a file name on common file systems.
constexpr std::size_t kMaxNameBytes = 255;

net::IoError last_error() { return net::IoError(std::error_code(errno, std::system_category())); }

// The part files of this process's downloads under way. Two downloads of one file id at once get
// different part files; a part file left by an earlier run is simply truncated and reused.
class PartNames {
 public:
  std::filesystem::path claim(const std::filesystem::path& folder, std::uint64_t file_id) {
    std::lock_guard lock(mutex_);
    for (std::uint64_t n = 0;; ++n) {
      auto path = folder / (n == 0 ? fmt::format(".dovrin-download-{}.part", file_id)
                                   : fmt::format(".dovrin-download-{}-{}.part", file_id, n));
      if (in_use_.insert(path).second) return path;
    }
  }
  void release(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    in_use_.erase(path);
  }

 private:
  std::mutex mutex_;
  std::set<std::filesystem::path> in_use_;
};

PartNames& part_names() {
  static PartNames names;
  return names;
}

// The part file: written through an 8 KiB buffer; `finish` reports a failed flush or close, and the
// file is removed unless it was kept.
class PartFile final : public net::transfer::Sink {
 public:
  static std::expected<std::unique_ptr<PartFile>, net::IoError> create(std::filesystem::path path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(last_error());
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
      const auto error = last_error();
      ::close(fd);
      return std::unexpected(error);
    }
    auto part = std::unique_ptr<PartFile>(new PartFile(std::move(path), file));
    std::setvbuf(file, part->buffer_, _IOFBF, sizeof part->buffer_);
    return part;
  }
  ~PartFile() override {
    if (file_) std::fclose(file_);
    if (!kept_) {
      std::error_code ignored;
      std::filesystem::remove(path_, ignored);
    }
  }

  std::expected<void, net::IoError> write(std::span<const std::uint8_t> bytes) override {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
      return std::unexpected(last_error());
    }
    return {};
  }
  std::expected<void, net::IoError> flush() override {
    if (std::fflush(file_) != 0) return std::unexpected(last_error());
    return {};
  }
  // Flushes and closes; the file stays only through `keep`.
  std::expected<void, net::IoError> finish() {
    std::FILE* file = std::exchange(file_, nullptr);
    const bool flushed = std::fflush(file) == 0;
    const auto flush_error = last_error();
    if (std::fclose(file) != 0 && flushed) return std::unexpected(last_error());
    if (!flushed) return std::unexpected(flush_error);
    return {};
  }
  void keep() { kept_ = true; }
  const std::filesystem::path& path() const { return path_; }

 private:
  PartFile(std::filesystem::path path, std::FILE* file) : path_(std::move(path)), file_(file) {}
  std::filesystem::path path_;
  std::FILE* file_;
  bool kept_ = false;
  char buffer_[kBuffer];
};

}  // namespace

std::expected<std::filesystem::path, std::string> backend::save_download(
    const net::SocketAddr& server, std::uint32_t session_id, std::uint64_t file_id, const std::filesystem::path& folder,
    const net::transfer::Progress& progress, const net::transfer::Timeouts& timeouts) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message());

  const auto part_path = part_names().claim(folder, file_id);
  struct Release {
    const std::filesystem::path& path;
    ~Release() { part_names().release(path); }
  } release{part_path};

  auto part = PartFile::create(part_path);
  if (!part) return std::unexpected(part.error().text);
  auto got = net::transfer::download(server, session_id, file_id, **part, progress, timeouts);
  if (!got) return std::unexpected(got.error().message());
  if (auto finished = (*part)->finish(); !finished) return std::unexpected(finished.error().text);

  std::string name = proto::transfer::clean_file_name(got->name).value_or("");
  if (name.empty() || name.size() > kMaxNameBytes) name = fmt::format("file-{}", file_id);
  auto placed = net::transfer::move_into_place(part_path, folder, name, file_id);
  if (!placed) return std::unexpected(placed.error().message());
  (*part)->keep();  // moved away: nothing left to remove under the part name
  log::info(kLog, "file saved to Downloads", {{"file_id", file_id}, {"size", got->size}});
  return *placed;
}

}  // namespace dovrin::appcore
