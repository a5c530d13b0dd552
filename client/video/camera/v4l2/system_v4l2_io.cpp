/*
 * Carries out the V4l2Io calls on the running Linux system. Device calls go through libv4l2, while
 * camera nodes, stable names and removability are looked up in /dev and /sys. The lookups use
 * error codes instead of exceptions for missing paths, so an absent directory gives an empty or
 * unknown answer.
 */
#include <fcntl.h>
#include <libv4l2.h>
#include <poll.h>
#include <sys/mman.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "client/video/camera/v4l2/v4l2_io.h"

namespace dovrin::video::camera {

namespace {

namespace fs = std::filesystem;

class SystemV4l2Io final : public V4l2Io {
 public:
  int open(const std::string& path, int flags) override { return v4l2_open(path.c_str(), flags); }
  int close(int fd) override { return v4l2_close(fd); }
  int ioctl(int fd, unsigned long request, void* arg) override { return v4l2_ioctl(fd, request, arg); }
  void* mmap(std::size_t length, int prot, int flags, int fd, off_t offset) override {
    return v4l2_mmap(nullptr, length, prot, flags, fd, offset);
  }
  int munmap(void* at, std::size_t length) override { return v4l2_munmap(at, length); }
  int wait_readable(int fd, int timeout_ms) override {
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, timeout_ms);
    // The result is 1 when ready, 0 on timeout and -1 with errno set on failure. poll also reports
    // device errors as ready, so the caller's next ioctl has to find them.
    return n < 0 ? -1 : n;
  }

  std::vector<std::string> nodes() override {
    std::vector<std::pair<int, std::string>> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/dev", ec)) {
      const std::string name = entry.path().filename();
      if (!name.starts_with("video")) continue;
      int number = 0;
      try {
        // A name without a leading number after the prefix makes stoi throw, and the entry is
        // skipped.
        number = std::stoi(name.substr(5));
      } catch (...) {
        continue;
      }
      found.emplace_back(number, entry.path());
    }
    // Sorting by number puts video2 before video10, which sorting by name would not.
    std::ranges::sort(found);
    std::vector<std::string> out;
    for (auto& [n, path] : found) out.push_back(std::move(path));
    return out;
  }

  std::optional<std::string> by_id(const std::string& node) override {
    std::error_code ec;
    const auto target = fs::canonical(node, ec);
    if (ec) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("/dev/v4l/by-id", ec)) {
      std::error_code e2;
      if (fs::canonical(entry.path(), e2) == target && !e2) names.push_back(entry.path().filename());
    }
    if (names.empty()) return std::nullopt;
    // Several links may lead to one node and directory order is unspecified, so taking the
    // smallest name keeps the answer stable.
    std::ranges::sort(names);
    return names.front();
  }

  std::optional<bool> removable(const std::string& node) override {
    std::error_code ec;
    const auto device = fs::canonical("/sys/class/video4linux" / fs::path(node).filename() / "device", ec);
    if (ec) return std::nullopt;
    // The interface's parent is the USB device, which knows whether its port is removable.
    std::ifstream in(device.parent_path() / "removable");
    std::string value;
    if (!(in >> value)) return std::nullopt;
    if (value == "removable") return true;
    if (value == "fixed") return false;
    // Other words, such as unknown, give no answer rather than a guess.
    return std::nullopt;
  }

  bool has_interface() override {
    std::error_code ec;
    return fs::exists("/sys/class/video4linux", ec);
  }
};

}  // namespace

std::shared_ptr<V4l2Io> system_v4l2_io() { return std::make_shared<SystemV4l2Io>(); }

}  // namespace dovrin::video::camera
