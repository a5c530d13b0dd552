// Saving a chat file into the Downloads folder.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <variant>
#include <vector>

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

constexpr std::string_view kPartPrefix = ".dovrin-download-";
constexpr std::string_view kPartSuffix = ".part";

// The part files of this process's downloads under way. Two downloads of one file id at once get
// different part files; a part file left by an earlier run is simply truncated and reused.
class PartNames {
 public:
  std::filesystem::path claim(const std::filesystem::path& folder, std::uint64_t file_id) {
    std::lock_guard lock(mutex_);
    for (std::uint64_t n = 0;; ++n) {
      auto path = folder / (n == 0 ? fmt::format("{}{}{}", kPartPrefix, file_id, kPartSuffix)
                                   : fmt::format("{}{}-{}{}", kPartPrefix, file_id, n, kPartSuffix));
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
// file is removed unless it was kept. A failed write or flush is remembered: the transfer client
// reports a sink's failure as its own I/O error, but it is the disk's, not the network's. While it is
// open it holds an exclusive lock on the file, which tells the start-up sweep and other instances that
// a download is writing it.
class PartFile final : public net::transfer::Sink {
 public:
  // Opens and locks `path`, then empties it; `busy` when another process holds its lock.
  struct Busy {};
  static std::expected<std::unique_ptr<PartFile>, std::variant<net::IoError, Busy>> create(std::filesystem::path path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(last_error());
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const auto error = last_error();
      ::close(fd);
      if (error.code.value() == EWOULDBLOCK) return std::unexpected(Busy{});
      return std::unexpected(error);
    }
    // A sweep may have removed the file between the open and the lock: then the name is no longer ours.
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
        held.st_dev != named.st_dev) {
      ::close(fd);
      return std::unexpected(Busy{});
    }
    if (S_ISREG(held.st_mode) && ::ftruncate(fd, 0) != 0) {
      const auto error = last_error();
      ::close(fd);
      return std::unexpected(error);
    }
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
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) return failed();
    return {};
  }
  std::expected<void, net::IoError> flush() override {
    if (std::fflush(file_) != 0) return failed();
    return {};
  }
  // The failure of a write or flush, if one failed.
  const std::optional<net::IoError>& disk_error() const { return disk_error_; }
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
  std::unexpected<net::IoError> failed() {
    disk_error_ = last_error();
    return std::unexpected(*disk_error_);
  }
  std::filesystem::path path_;
  std::FILE* file_;
  bool kept_ = false;
  std::optional<net::IoError> disk_error_;
  char buffer_[kBuffer];
};

// ".dovrin-download-" digits, optionally "-" and digits, ".part": the names `PartNames` gives.
bool is_part_name(std::string_view name) {
  if (!name.starts_with(kPartPrefix) || !name.ends_with(kPartSuffix)) return false;
  name.remove_prefix(kPartPrefix.size());
  name.remove_suffix(kPartSuffix.size());
  const auto digits = [](std::string_view run) {
    return !run.empty() && std::ranges::all_of(run, [](char c) { return c >= '0' && c <= '9'; });
  };
  const auto dash = name.find('-');
  if (dash == std::string_view::npos) return digits(name);
  return digits(name.substr(0, dash)) && digits(name.substr(dash + 1));
}

// Removes `path` when it is a regular file no download holds and not written since `stale_before`.
bool remove_if_stale(const std::filesystem::path& path, std::filesystem::file_time_type stale_before) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool removed = false;
  // Holding the lock while removing keeps a download in another instance from taking the file meanwhile.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(path, ec);
    if (!ec && written <= stale_before) removed = ::unlink(path.c_str()) == 0;
  }
  ::close(fd);
  return removed;
}

}  // namespace

std::size_t backend::sweep_part_files(const std::filesystem::path& folder, std::filesystem::file_time_type now) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  std::size_t removed = 0;
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::filesystem::path& path = it->path();
    if (is_part_name(path.filename().string()) && remove_if_stale(path, now - kStalePart)) ++removed;
  }
  if (removed > 0) log::info(kLog, "removed part files of interrupted downloads", {{"count", removed}});
  return removed;
}

std::expected<std::filesystem::path, std::string> backend::save_download(
    const net::SocketAddr& server, std::uint32_t session_id, std::uint64_t file_id, const std::filesystem::path& folder,
    const net::transfer::Progress& progress, const net::transfer::Timeouts& timeouts) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message());

  // The names this download tried, released at the end; a name whose file another process holds is
  // kept claimed so that the next claim picks the next name.
  struct Release {
    std::vector<std::filesystem::path> paths;
    ~Release() {
      for (const auto& path : paths) part_names().release(path);
    }
  } release;
  std::unique_ptr<PartFile> opened;
  while (!opened) {
    release.paths.push_back(part_names().claim(folder, file_id));
    auto created = PartFile::create(release.paths.back());
    if (created) {
      opened = std::move(*created);
    } else if (const auto* error = std::get_if<net::IoError>(&created.error())) {
      return std::unexpected(error->text);
    }
  }
  const std::filesystem::path part_path = opened->path();
  auto got = net::transfer::download(server, session_id, file_id, *opened, progress, timeouts);
  if (!got) {
    // Like the other steps on the disk, a failed write says the system's own text.
    if (const auto& disk = opened->disk_error()) return std::unexpected(disk->text);
    return std::unexpected(got.error().message());
  }
  if (auto finished = opened->finish(); !finished) return std::unexpected(finished.error().text);

  std::string name = proto::transfer::clean_file_name(got->name).value_or("");
  if (name.empty() || name.size() > kMaxNameBytes) name = fmt::format("file-{}", file_id);
  auto placed = net::transfer::move_into_place(part_path, folder, name, file_id);
  if (!placed) return std::unexpected(placed.error().message());
  opened->keep();  // moved away: nothing left to remove under the part name
  log::info(kLog, "file saved to Downloads", {{"file_id", file_id}, {"size", got->size}});
  return *placed;
}

}  // namespace dovrin::appcore
