/*
 * Decides on each timed run whether to make the allocator release its free memory, by comparing
 * current readings with those taken after the last trim.
 */
#include "desktop/heap_trim/heap_trim.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>

namespace dovrin::desktop {

std::size_t HeapTrim::held_free_bytes() { return mallinfo2().fordblks; }

std::size_t HeapTrim::resident_anonymous_bytes() {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (!status) return 0;
  char line[256];
  unsigned long kb = 0;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "RssAnon: %lu kB", &kb) == 1) break;
  std::fclose(status);
  return static_cast<std::size_t>(kb) * 1024;
}

bool HeapTrim::run() {
  const bool burst_over = was_busy_ && !busy_;
  was_busy_ = busy_;
  busy_ = false;
  const std::size_t held_free = held_free_bytes();
  // Updated before the comparison below, so the starting SIZE_MAX never reaches the sum there.
  least_free_ = std::min(least_free_, held_free);
  if (burst_over && held_free > kSettledFloor) {
    trim();
    return true;
  }
  if (held_free <= threshold_) return false;
  const bool grew = resident_anonymous_bytes() > resident_after_trim_ + threshold_;
  // With a least of 5 MiB and a threshold of 16, more than 21 MiB must be held free.
  const bool freed = held_free > least_free_ + threshold_;
  if (!grew && !freed) return false;
  trim();
  return true;
}

void HeapTrim::trim() {
  malloc_trim(0);
  // Both baselines are read after trimming; otherwise the same growth would trigger every later
  // run.
  resident_after_trim_ = resident_anonymous_bytes();
  least_free_ = held_free_bytes();
}

}  // namespace dovrin::desktop
