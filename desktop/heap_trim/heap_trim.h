#pragma once
// Gives the system back the memory the C library's allocator holds free, for a long-lived process
// whose threads allocate and free in bursts (the web process: its painting, compositing and video
// threads each get an arena of their own).
//
//   HeapTrim trim;      // then, from one thread:
//   trim.note_busy();   // whenever a burst's work arrives (a video frame for the page)
//   trim.run();         // on a timer: trims once the process has grown and much of it is held free,
//                       // or once a burst is over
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
// A watched share leaves less than the threshold: after a share of 1920x1080 at 30 fps with a camera,
// the page's process held 12-16 MB free (about 9 MB of it resident) that no rule above reached; so
// the first run that finds no burst since the one before, after one that found some, trims whatever
// more than a MiB is held free.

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

  // Notes that work of a burst arrived since the last run.
  void note_busy() { busy_ = true; }

  // Trims every heap when more than the threshold is held free and, since the last trim (or since
  // made), either the resident anonymous memory has grown by more than the threshold or the bytes
  // held free have risen by more than it above the least a run saw; or, when no burst was noted
  // since the last run but one was before it, when more than kSettledFloor is held free. True when
  // it trimmed.
  bool run();

  static constexpr std::size_t kSettledFloor = 1u << 20;

 private:
  void trim();

  std::size_t threshold_;
  bool busy_ = false;
  bool was_busy_ = false;
  std::size_t resident_after_trim_ = 0;
  std::size_t least_free_ = SIZE_MAX;
};

}  // namespace dovrin::desktop
