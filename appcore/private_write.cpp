// The private replace-by-rename file write behind the settings save.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "appcore/settings.h"

namespace dovrin::appcore::settings {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Closes the descriptor on every path out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the close's own failure.
  std::expected<void, std::error_code> close() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return std::unexpected(last_error());
    return {};
  }

 private:
  int fd_;
};

std::expected<void, std::error_code> sync_folder(const std::filesystem::path& folder) {
  Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return std::unexpected(last_error());
  if (::fsync(dir.get()) != 0) return std::unexpected(last_error());
  return dir.close();
}

// Removes the temporary file unless the write got as far as renaming it over the target, so that no
// failed step leaves it behind.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!renamed_) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::filesystem::path& path() const { return path_; }
  void renamed() { renamed_ = true; }

 private:
  std::filesystem::path path_;
  bool renamed_ = false;
};

}  // namespace

std::expected<void, std::error_code> make_private_folders(const std::filesystem::path& folder) {
  // The missing levels, innermost first; the walk stops at the first one that exists.
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path at = folder; !at.empty(); at = at.parent_path()) {
    struct stat st {};
    if (::stat(at.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return std::unexpected(std::error_code(ENOTDIR, std::generic_category()));
      break;
    }
    if (errno != ENOENT) return std::unexpected(last_error());
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
    if (::mkdir(level->c_str(), 0700) == 0) continue;
    // Made by someone else meanwhile: fine when it is a folder.
    struct stat st {};
    if (errno != EEXIST || ::stat(level->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return std::unexpected(std::error_code(errno == EEXIST ? ENOTDIR : errno, std::generic_category()));
    }
  }
  return {};
}

std::expected<void, std::error_code> write_private(const std::filesystem::path& target, std::string_view bytes) {
  const std::filesystem::path folder = target.parent_path();
  if (!folder.empty()) {
    if (auto made = make_private_folders(folder); !made) return made;
  }

  std::filesystem::path temporary = target;
  temporary.replace_extension("tmp");

  Fd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (file.get() < 0) return std::unexpected(last_error());
  TemporaryFile written(temporary);
  // A temporary file left behind with wider bits is narrowed too.
  if (::fchmod(file.get(), 0600) != 0) return std::unexpected(last_error());

  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(file.get(), data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(file.get()) != 0) return std::unexpected(last_error());
  if (auto closed = file.close(); !closed) return closed;

  if (::rename(temporary.c_str(), target.c_str()) != 0) return std::unexpected(last_error());
  written.renamed();
  // Make the rename itself durable: without this a crash can bring back the old file, or none.
  return sync_folder(folder);
}

}  // namespace dovrin::appcore::settings
