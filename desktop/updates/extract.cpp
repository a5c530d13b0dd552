/*
 * Unpacks a tar archive into an existing folder, one entry at a time, working from a descriptor of
 * that folder. Each header's path is cut into names and checked, its parent folder is opened step
 * by step, and the entry is then made in that parent. The set of paths seen, the byte budget and
 * the entry count run through the whole loop. The first failure ends the work, and entries made
 * before it stay on disk. Folders are synced last, after the files in them.
 */
#include "desktop/updates/extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "runtime/try.h"

namespace dovrin::desktop::updates {
namespace {

// Owns one descriptor and closes it when it goes; -1 means none. Declaring the moves removes the
// copies, so two objects never close the same descriptor.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    // Without this test a self-move would close the descriptor it is meant to keep.
    if (this != &other) {
      reset();
      fd = std::exchange(other.fd, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

struct ReaderDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};

// Cuts at each slash and keeps empty parts: "a//b" gives "a", "", "b", and "a/" gives "a", "". The
// parts are views into `path`, which must outlive them.
std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The entry's path as its names, "." and empty names dropped. None for an absolute path or one
// holding "..".
std::optional<std::vector<std::string>> names_of(std::string_view path) {
  if (path.empty() || path.front() == '/') return std::nullopt;
  std::vector<std::string> names;
  for (std::string_view part : split(path)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    names.emplace_back(part);
  }
  // The list can be empty without being an error: "./" yields no names. A caller must test for
  // that before it uses the last name.
  return names;
}

// Gives one spelling for each path, so "./a//b" and "a/b" compare equal once they have passed
// through names_of. An empty list gives "", which stands for the tree itself.
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += '/';
    out += n;
  }
  return out;
}

std::string errno_text(int error) { return std::strerror(error); }

// Opens the folder that holds `names.back()`, making missing folders on the way; never follows a link.
std::expected<Fd, std::string> open_parent(int root, const std::vector<std::string>& names) {
  // A duplicate, so that closing `current` on the way down leaves the caller's `root` open. With a
  // single name the loop does not run and this duplicate is the answer.
  Fd current(::dup(root));
  if (current.fd < 0) return std::unexpected(errno_text(errno));
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    const char* name = names[i].c_str();
    // One name per call, because O_NOFOLLOW guards only the last part of a path; a link in the
    // middle of a longer path would be followed.
    int next = ::openat(current.fd, name, O_DIRECTORY | O_NOFOLLOW | O_RDONLY | O_CLOEXEC);
    if (next < 0 && errno == ENOENT) {
      // EEXIST is accepted because the folder may have appeared since the failed open. The second
      // open still decides whether it is a real folder.
      if (::mkdirat(current.fd, name, 0755) != 0 && errno != EEXIST) return std::unexpected(errno_text(errno));
      next = ::openat(current.fd, name, O_DIRECTORY | O_NOFOLLOW | O_RDONLY | O_CLOEXEC);
    }
    if (next < 0) {
      if (errno == ELOOP || errno == ENOTDIR)
        return std::unexpected(std::string("the path passes through a link or file"));
      return std::unexpected(errno_text(errno));
    }
    // The assignment closes the folder one level up, so only the deepest one stays open.
    current = Fd(next);
  }
  return current;
}

// Keeps the owner's bits and the read and execute bits of others, drops set-id bits and foreign
// write access, and makes sure that the owner can read and write. 04777 becomes 0755, and 0444
// becomes 0644.
mode_t file_mode(archive_entry* entry) { return static_cast<mode_t>((archive_entry_perm(entry) & 0755) | 0600); }

std::expected<void, std::string> write_file(archive* reader, int parent, const std::string& name, archive_entry* entry,
                                            std::uint64_t& budget) {
  // O_EXCL refuses a name that already exists, a link included, so nothing is overwritten. The
  // file stays private to the owner until its contents are complete.
  Fd out(::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.fd < 0) return std::unexpected(errno_text(errno));
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  std::uint64_t end = 0;
  while (true) {
    const int r = archive_read_data_block(reader, &block, &size, &offset);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK)
      return std::unexpected(
          std::string(archive_error_string(reader) ? archive_error_string(reader) : "unreadable data"));
    if (offset < 0) return std::unexpected(std::string("bad data offset"));
    // Compared before the subtraction, since the unsigned budget would otherwise wrap round to a
    // huge value.
    if (size > budget) return std::unexpected(std::string("the archive unpacks to too much data"));
    budget -= size;
    const auto* bytes = static_cast<const char*>(block);
    for (std::size_t done = 0; done < size;) {
      // A write may take fewer bytes than asked, so the loop goes on from `done`. Writing at the
      // block's own offset leaves the gaps of a sparse file as holes.
      const ssize_t wrote = ::pwrite(out.fd, bytes + done, size - done, offset + static_cast<off_t>(done));
      if (wrote < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(errno_text(errno));
      }
      done += static_cast<std::size_t>(wrote);
    }
    end = std::max<std::uint64_t>(end, static_cast<std::uint64_t>(offset) + size);
  }
  // A sparse file's hole at the end still counts towards its size.
  const la_int64_t stated = archive_entry_size(entry);
  // With a stated size of 1000 and data ending at 600, the missing 400 bytes are charged to the
  // budget and the file is extended to 1000.
  if (stated > 0 && static_cast<std::uint64_t>(stated) > end) {
    if (static_cast<std::uint64_t>(stated) - end > budget)
      return std::unexpected(std::string("the archive unpacks to too much data"));
    budget -= static_cast<std::uint64_t>(stated) - end;
    if (::ftruncate(out.fd, stated) != 0) return std::unexpected(errno_text(errno));
  }
  // Set explicitly because the process's umask would narrow a mode passed to openat. It precedes
  // the fsync so that the sync comes after the last change to the file.
  if (::fchmod(out.fd, file_mode(entry)) != 0) return std::unexpected(errno_text(errno));
  if (::fsync(out.fd) != 0) return std::unexpected(errno_text(errno));
  return {};
}

}  // namespace

// Decides from the text alone, without touching the disk. For the link "a/b/c" two folders lie
// above it, so "../../x" is accepted and "../../../x" is refused. `link_path` must hold no "..",
// which would be counted as a name.
bool link_stays_inside(std::string_view link_path, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  std::size_t depth = 0;
  for (std::string_view part : split(link_path)) {
    if (!part.empty() && part != ".") ++depth;
  }
  if (depth == 0) return false;
  std::size_t folders = depth - 1;  // the link's own folder is `folders` deep
  bool named = false;
  for (std::string_view part : split(target)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." after a name is refused even when the count would allow it, as in "x/../y": x may
      // itself be a link, and then ".." leads somewhere the count does not know.
      if (named || folders == 0) return false;
      --folders;
    } else {
      named = true;
    }
  }
  return true;
}

namespace {

// Makes one entry under the folder `parent` (of the tree `root`), named by the last of `names`: a hard
// link to an entry made before it, a folder, a file or a link that stays inside the tree. The reason
// when it is refused.
std::expected<void, std::string> make_entry(archive* reader, int root, int parent,
                                            const std::vector<std::string>& names, archive_entry* entry,
                                            const std::set<std::string>& seen, std::uint64_t& budget) {
  const std::string& name = names.back();
  // Tested before the file type, so an entry that carries a hard link is never written as a file
  // of its own.
  if (const char* hardlink = archive_entry_hardlink(entry)) {
    auto target = names_of(hardlink);
    if (!target || target->empty()) return std::unexpected(std::string("a hard link out of the tree"));
    // Only a path that an entry of this archive has named will do; a file that was already in the
    // folder does not count.
    if (!seen.contains(joined(*target))) {
      return std::unexpected(std::string("a hard link to a path not in the archive before it"));
    }
    const auto target_parent = TRY(open_parent(root, *target));
    if (::linkat(target_parent.fd, target->back().c_str(), parent, name.c_str(), 0) != 0) {
      return std::unexpected(errno_text(errno));
    }
    return {};
  }
  switch (archive_entry_filetype(entry)) {
    case AE_IFDIR: {
      if (::mkdirat(parent, name.c_str(), 0755) != 0) {
        struct stat st {};
        // An existing folder is fine, for instance "a" made on the way to "a/b" before its own
        // entry came. A link to a folder is not, because the check looks at the link itself.
        if (errno != EEXIST || ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
          return std::unexpected(errno_text(errno));
        }
      }
      return {};
    }
    case AE_IFREG: return write_file(reader, parent, name, entry, budget);
    case AE_IFLNK: {
      const char* target = archive_entry_symlink(entry);
      // The check uses the cleaned path of the link, whose depth is what counts, while the target
      // is stored just as the archive gives it.
      if (!target || !link_stays_inside(joined(names), target)) {
        return std::unexpected(std::string("a link that leaves the tree"));
      }
      if (::symlinkat(target, parent, name.c_str()) != 0) return std::unexpected(errno_text(errno));
      return {};
    }
    default: return std::unexpected(std::string("a device, pipe or socket"));
  }
}

// Syncs each of `folders` (paths under the tree `root`, "" the tree itself).
std::expected<void, std::string> sync_folders(int root, const std::set<std::string>& folders) {
  // Syncing a file does not make its name in the folder durable, so the folders need a sync of
  // their own.
  for (const std::string& folder : folders) {
    Fd fd(folder.empty() ? ::dup(root)
                         : ::openat(root, folder.c_str(), O_DIRECTORY | O_NOFOLLOW | O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0 || ::fsync(fd.fd) != 0)
      return std::unexpected(fmt::format("syncing {}: {}", folder, errno_text(errno)));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> extract_archive(const std::filesystem::path& archive_path,
                                                 const std::filesystem::path& into, const ExtractLimits& limits) {
  auto fail = [](std::string_view why) { return std::unexpected(fmt::format("archive: {}", why)); };
  auto refuse = [](std::string_view path, std::string_view why) {
    return std::unexpected(fmt::format("archive: refused entry \"{}\": {}", path, why));
  };
  Fd root(::open(into.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC));
  if (root.fd < 0) return fail(fmt::format("opening {}: {}", into.string(), errno_text(errno)));

  std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
  // Only gzip and tar support is registered, so an archive of another format is not recognised and
  // ends in an error.
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_filename(reader.get(), archive_path.c_str(), 64 * 1024) != ARCHIVE_OK) {
    return fail(archive_error_string(reader.get()) ? archive_error_string(reader.get()) : "cannot open");
  }
  std::set<std::string> seen;
  std::set<std::string> touched;  // the folders entries went into, synced at the end
  // One allowance for all files together: write_file takes it by reference and lowers it, so with
  // a limit of 100 bytes a file of 60 leaves 40 for the rest.
  std::uint64_t budget = limits.max_bytes;
  std::uint64_t entries = 0;
  while (true) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK)
      return fail(archive_error_string(reader.get()) ? archive_error_string(reader.get()) : "unreadable");
    // Counts every header, folders and "./" included. With a limit of 3 the fourth header fails.
    if (++entries > limits.max_entries) return fail("too many entries");
    const char* raw = archive_entry_pathname(entry);
    const std::string shown = raw ? raw : "";
    auto names = names_of(shown);
    if (!names) return refuse(shown, "absolute path or \"..\"");
    const mode_t type = archive_entry_filetype(entry);
    if (names->empty()) {
      if (type == AE_IFDIR) continue;  // "./": the tree itself
      return refuse(shown, "no name");
    }
    const std::string path = joined(*names);
    // Recorded before the entry is made, in the cleaned spelling, so "a/b" followed by "./a//b" is
    // refused, and so is a folder listed twice.
    if (!seen.insert(path).second) return refuse(shown, "the same path twice");
    auto parent = open_parent(root.fd, *names);
    if (!parent) return refuse(shown, parent.error());
    // "a/b/c" records "a/b", and a top-level "c" records "".
    touched.insert(joined(std::vector<std::string>(names->begin(), names->end() - 1)));
    if (auto made = make_entry(reader.get(), root.fd, parent->fd, *names, entry, seen, budget); !made) {
      return refuse(shown, made.error());
    }
  }
  // Files were synced as they were written; now the folders that name them.
  touched.insert("");
  // The tree itself is added even if no entry lay directly in it, since unpacking "a/b" alone may
  // have created "a" there.
  if (auto synced = sync_folders(root.fd, touched); !synced) return fail(synced.error());
  return {};
}

}  // namespace dovrin::desktop::updates
