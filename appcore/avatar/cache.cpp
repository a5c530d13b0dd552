/*
 * Serves avatar photos from a disk folder in which each photo is filed under the hash of its own
 * bytes, and fetches missing ones from the server. A request enters at `photo`: a hit in `cached`
 * ends it, a miss is downloaded, checked for picture type and hash, and handed to `store`. `store`
 * checks again, writes a part file, renames it into place and calls `evict`. The process shares
 * two atomics, the part-file counter and the time of the last mismatch warning.
 */
#include "appcore/avatar/cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>

#include <fmt/format.h>
#include <sodium.h>

#include "appcore/paths.h"
#include "proto/text_rules.h"
#include "proto/transfer.h"
#include "runtime/log.h"
#include "runtime/try.h"

namespace dovrin::appcore::avatar {

namespace {

constexpr std::string_view kLog = "appcore::avatar";

// The type is read from the content alone, so it needs no file extension and no word from the
// server.
std::optional<std::string_view> picture_kind(std::span<const std::uint8_t> bytes) {
  return proto::transfer::sniff_image(std::as_bytes(bytes));
}

// Call it straight after the failing call: any later system call may overwrite errno.
std::string errno_text() { return std::error_code(errno, std::system_category()).message(); }

// Writes all of `bytes` to a new part file of this writer; its path, or the error text.
std::expected<std::filesystem::path, std::string> write_part(const std::filesystem::path& folder, std::string_view hash,
                                                             std::span<const std::uint8_t> bytes) {
  // The process id keeps two processes apart, the counter two writers in one process: process 4711
  // writes "{hash}.4711-0.part", then "{hash}.4711-1.part".
  static std::atomic<std::uint64_t> counter{0};
  // Each writer has its own part name, still ending in ".part", so two stores of one hash never
  // write into the same file.
  const auto path = folder / fmt::format("{}.{}-{}.part", hash, ::getpid(), counter.fetch_add(1));
  // O_TRUNC empties a leftover part file whose name comes up again once a process id is reused.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(errno_text());
  std::size_t done = 0;
  // One write may take fewer bytes than asked: if 65,536 of 100,000 go first, the next pass writes
  // the remaining 34,464.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Taken before the close and the remove, which could change errno.
      const auto why = errno_text();
      ::close(fd);
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
      return std::unexpected(why);
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so the part counts as complete only
  // after this succeeds.
  if (::close(fd) != 0) {
    const auto why = errno_text();
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return std::unexpected(why);
  }
  return path;
}

std::uint64_t unix_secs() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 gives 0 instead of wrapping to a huge unsigned number.
  return since.count() < 0
             ? 0
             : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

std::atomic<std::uint64_t> g_last_mismatch_log{0};

}  // namespace

std::optional<std::filesystem::path> cache_dir() {
  auto cache = paths::cache_dir();
  if (!cache) return std::nullopt;
  return *cache / "avatars";
}

std::string hash_of(std::span<const std::uint8_t> bytes) {
  // The static initialiser runs sodium_init once, even when several threads make the first call
  // together.
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, bytes.data(), bytes.size());
  std::string out;
  out.reserve(32);
  // 16 bytes at two digits each give 32 characters; the padding turns byte 10 into "0a", which
  // keeps the length fixed.
  for (int i = 0; i < 16; ++i) out += fmt::format("{:02x}", digest[i]);
  return out;
}

std::optional<std::pair<std::uint32_t, std::string>> parse_name(std::string_view name) {
  const auto underscore = name.find('_');
  if (underscore == std::string_view::npos || underscore == 0) return std::nullopt;
  const std::string_view id = name.substr(0, underscore);
  const std::string_view hash = name.substr(underscore + 1);
  if (!std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint32_t person = 0;
  // Rejects ids beyond 32 bits: 4294967295 passes, 4294967296 does not. Leading zeros are
  // accepted, so "007" gives 7.
  const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), person);
  if (ec != std::errc() || end != id.data() + id.size()) return std::nullopt;
  if (!proto::control::valid_photo_hash(hash)) return std::nullopt;
  return std::pair{person, std::string(hash)};
}

std::optional<Photo> cached(const std::filesystem::path& folder, std::string_view hash) {
  // The hash becomes a file name, so it is checked before a path is built from it.
  if (!proto::control::valid_photo_hash(hash)) return std::nullopt;
  std::ifstream in(folder / std::string(hash), std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  // No type is stored beside the photo, so it is worked out at each read. A file that is no
  // picture counts as a miss, and `photo` then downloads it anew.
  auto kind = picture_kind(bytes);
  if (!kind) return std::nullopt;
  return Photo{std::string(*kind), std::move(bytes)};
}

std::expected<void, std::string> store(const std::filesystem::path& folder, std::string_view hash,
                                       std::span<const std::uint8_t> bytes) {
  if (!proto::control::valid_photo_hash(hash) || !picture_kind(bytes))
    return std::unexpected(std::string("not a photo"));
  if (hash_of(bytes) != hash) return std::unexpected(std::string("the photo does not match its hash"));
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message());
  auto part = TRY(write_part(folder, hash, bytes));
  // The part lies in the same folder because a rename cannot cross file systems. It replaces an
  // existing photo of this hash in one step.
  std::filesystem::rename(part, folder / std::string(hash), ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    return std::unexpected(ec.message());
  }
  evict(folder);
  return {};
}

void evict(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return;
  std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> photos;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto name = it->path().filename().string();
    if (!proto::control::valid_photo_hash(name)) continue;
    std::error_code time_error;
    const auto modified = std::filesystem::last_write_time(it->path(), time_error);
    // Another eviction may have removed the file since it was listed; it is then left out of the
    // count.
    if (time_error) continue;
    photos.emplace_back(modified, it->path());
  }
  if (photos.size() <= kMaxPhotos) return;
  // Pairs compare by time first, so the oldest photos come to the front.
  std::sort(photos.begin(), photos.end());
  // Adding on the left avoids an unsigned subtraction. With 203 photos, indexes 0 to 2 are removed
  // and 200 stay.
  for (std::size_t i = 0; i + kMaxPhotos < photos.size(); ++i) {
    std::error_code ignored;
    std::filesystem::remove(photos[i].second, ignored);
  }
}

bool may_warn_mismatch(std::atomic<std::uint64_t>& last, std::uint64_t now_secs) {
  std::uint64_t seen = last.load();
  // With a last warning at 1000, a call at 1059 is refused and one at 1060 may pass.
  if (now_secs < seen + 60) return false;
  // When two threads read the same old time, only one exchange succeeds, so only one of them
  // warns.
  return last.compare_exchange_strong(seen, now_secs);
}

std::expected<Photo, std::string> photo(const std::filesystem::path& folder,
                                        const std::optional<TransferTarget>& target, std::uint32_t person,
                                        std::string_view hash) {
  if (auto hit = cached(folder, hash)) return std::move(*hit);
  if (!target) return std::unexpected(std::string("not connected"));
  auto got = net::transfer::download_avatar(target->server, target->session_id, person, hash, target->timeouts);
  if (!got) return std::unexpected(got.error().message());
  auto kind = picture_kind(got->bytes);
  if (!kind) return std::unexpected(std::string("not a picture"));
  if (hash_of(got->bytes) != hash) {
    // Seen first by 0 (never warned): the first mismatch of the process always warns.
    if (may_warn_mismatch(g_last_mismatch_log, unix_secs())) {
      log::warn(kLog, "avatar photo does not match its hash; not cached", {{"person", person}});
    }
    return std::unexpected(std::string("the photo does not match its hash"));
  }
  // A failed store fails the whole call: the caller gets the error, not an uncached photo.
  TRY(store(folder, hash, got->bytes));
  log::info(kLog, "avatar photo cached", {{"person", person}, {"size", static_cast<std::uint64_t>(got->bytes.size())}});
  return Photo{std::string(*kind), std::move(got->bytes)};
}

}  // namespace dovrin::appcore::avatar
