/*
 * Downloads one chat file into the cache folder so that its final name appears only once the
 * content is complete. The bytes go to "N.part", the media type to "N.mime", and a rename then
 * turns the partial file into "N". A guard removes the partial file on each failing path in
 * between.
 */
#include "desktop/files/fetch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "client/net/transfer.h"
#include "desktop/files/limited.h"
#include "desktop/files/log_target.h"
#include "runtime/log.h"
#include "runtime/try.h"

namespace dovrin::desktop::files {
namespace fs = std::filesystem;

namespace {

std::string errno_text() { return std::error_code(errno, std::system_category()).message(); }

// Writes `text` as the whole content of `path` (created or truncated, 0666 before the umask).
std::expected<void, std::string> write_text(const fs::path& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(errno_text());
  // write may take fewer bytes than asked: if 4 of the 9 in "image/png" go out, the loop continues
  // with the other 5.
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Taken before close, which may overwrite errno.
      const auto why = errno_text();
      ::close(fd);
      return std::unexpected(why);
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  // Some file systems report a failed write only at close, so its result counts as well.
  if (::close(fd) != 0) return std::unexpected(errno_text());
  return {};
}

// Removes the partial file when the fetch ends without renaming it.
class PartGuard {
 public:
  explicit PartGuard(fs::path path) : path_(std::move(path)) {}
  // A copy would unlink the same path a second time when destroyed.
  PartGuard(const PartGuard&) = delete;
  PartGuard& operator=(const PartGuard&) = delete;
  ~PartGuard() {
    if (!kept_) ::unlink(path_.c_str());
  }
  void keep() { kept_ = true; }

 private:
  fs::path path_;
  bool kept_ = false;
};

}  // namespace

std::optional<TransferTarget> transfer_target(const std::optional<TargetValue>& value,
                                              const net::transfer::Timeouts& timeouts) {
  if (!value) return std::nullopt;
  auto server = net::SocketAddr::parse(value->server);
  if (!server) return std::nullopt;
  return TransferTarget{*server, value->session, timeouts};
}

std::expected<std::uint64_t, std::string> fetch(const fs::path& dir, std::uint64_t id, const TransferTarget& target) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(ec.message());

  const std::string name = std::to_string(id);
  const fs::path part = dir / (name + ".part");
  // Set up before the file is created, so every later return passes through its destructor.
  PartGuard guard(part);
  std::expected<net::transfer::Downloaded, net::transfer::TransferError> got;
  {
    auto file = BufferedFile::create(part);
    if (!file) return std::unexpected(file.error().text);
    Limited limited(*file);
    got = net::transfer::download(target.server, target.session_id, id, limited, nullptr, target.timeouts);
  }
  if (!got) return std::unexpected(got.error().message());
  // Written before the rename, so a picture newly given its final name already has its media type
  // beside it.
  TRY(write_text(dir / (name + ".mime"), got->mime));
  fs::rename(part, dir / name, ec);
  if (ec) return std::unexpected(ec.message());
  // Only after the rename: from here the ".part" name no longer belongs to this fetch, and
  // unlinking it could hit a newer download of the same id.
  guard.keep();
  log::info(kLogTarget, "preview cached", {{"file_id", id}, {"size", got->size}});
  return got->size;
}

}  // namespace dovrin::desktop::files
