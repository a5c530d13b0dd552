#pragma once
// The system calls the V4L2 cameras make, behind one seam: libv4l2 and the file system on a real
// machine, recorded answers of a device in tests. Calls answer as the system does: -1 with `errno` set.

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dovrin::video::camera {

class V4l2Io {
 public:
  virtual ~V4l2Io() = default;

  virtual int open(const std::string& path, int flags) = 0;
  virtual int close(int fd) = 0;
  virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
  virtual void* mmap(std::size_t length, int prot, int flags, int fd, off_t offset) = 0;
  virtual int munmap(void* at, std::size_t length) = 0;
  // Waits up to `timeout_ms` for a buffer to be ready: 1 ready, 0 not yet, -1 failed (`errno`).
  virtual int wait_readable(int fd, int timeout_ms) = 0;

  // The capture nodes to look at ("/dev/video0", ...), in the kernel's order.
  virtual std::vector<std::string> nodes() = 0;
  // The stable name under /dev/v4l/by-id/ that points at `node`, when there is one.
  virtual std::optional<std::string> by_id(const std::string& node) = 0;
  // Whether the USB port of `node`'s device is removable; none when that is not known.
  virtual std::optional<bool> removable(const std::string& node) = 0;
  // Whether the kernel offers video4linux at all.
  virtual bool has_interface() = 0;
};

// libv4l2 (which converts what a device cannot give itself), /dev and /sys.
std::shared_ptr<V4l2Io> system_v4l2_io();

}  // namespace dovrin::video::camera
