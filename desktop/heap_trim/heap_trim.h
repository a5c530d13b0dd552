#pragma once
// Gives the system back the memory the C library's allocator holds free, for a long-lived process
// whose threads allocate and free in bursts (the web process: its painting, compositing and video
// threads each get an arena of their own).
//
//   HeapTrim trim;   // then on a timer, from one thread:
//   trim.run();      // trims once the process has grown and much of it is held free
//
// glibc returns freed memory to the system only from the top of each heap; the rest stays resident
// for reuse. After a watched share and a camera tile, the page's process held 115-127 MB of its
// 310-316 MB that way, which `malloc_trim(0)` (it releases the free pages inside every arena, not only
// the tops) gave back. A trim leaves the freed blocks in the allocator's lists, so the bytes held free
// do not fall after it. A run trims again once the resident memory has grown past the threshold since
// the last trim (freed blocks taken up again and freed once more), or once the bytes held free have
// risen past the threshold above the least the runs saw since then (blocks that were in use at the
// last trim and are freed now: what a share leaves when it ends after a trim at its height, where the
// resident memory does not grow). A process at rest pays a status read and an allocator count per run.

#include <cstddef>
#include <cstdint>

namespace dovrin::desktop {

class HeapTrim {
 public:
  explicit HeapTrim(std::size_t threshold_bytes = 16u << 20) : threshold_(threshold_bytes) {}

  // Bytes the allocator holds free in its heaps (blocks with a mapping of their own are not counted:
  // they go back to the system when freed).
  static std::size_t held_free_bytes();
  // The process's resident anonymous memory, in bytes; 0 when it cannot be read.
  static std::size_t resident_anonymous_bytes();

  // Trims every heap when more than the threshold is held free and, since the last trim (or since
  // made), either the resident anonymous memory has grown by more than the threshold or the bytes
  // held free have risen by more than it above the least a run saw; true when it trimmed.
  bool run();

 private:
  std::size_t threshold_;
  std::size_t resident_after_trim_ = 0;
  std::size_t least_free_ = SIZE_MAX;
};

}  // namespace dovrin::desktop
