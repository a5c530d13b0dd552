#pragma once
// The sample buffers of the voice test's clips, kept from one processing to the next.
//
//   auto pool = std::make_shared<ClipPool>(3);
//   std::shared_ptr<std::vector<float>> buffer = pool->take(n);  // n samples, contents unspecified
//   ... write all n samples ...
//   Clip clip = pool->keep(std::move(buffer));                   // read-only from here on
//
// A clip is 1.9 MB. A fresh buffer of that size comes as new pages from the kernel, each faulted in
// (and zeroed) on its first write, which costs more than the whole off mode's processing. A kept buffer
// is taken again only once nothing else holds its clip: the flow dropped it at the next recording and
// the playback thread let go of it; a clip still held somewhere is never written to. The pool is shared
// between the core thread and the processing threads; every call may come from any thread.

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "appcore/voice_test/test_msg.h"

namespace dovrin::appcore::voice_test {

class ClipPool {
 public:
  // Keeps at most `capacity` buffers (the newest).
  explicit ClipPool(std::size_t capacity);

  // A buffer of `samples` samples: a kept one that nothing else holds and that has room for them, or a
  // new one. Its contents are unspecified; the caller overwrites all of it.
  std::shared_ptr<std::vector<float>> take(std::size_t samples);
  // Keeps `buffer` for a later `take` and returns it as a read-only clip.
  Clip keep(std::shared_ptr<std::vector<float>> buffer);

 private:
  std::mutex mutex_;
  std::size_t capacity_;
  std::vector<std::shared_ptr<std::vector<float>>> kept_;  // oldest first
};

}  // namespace dovrin::appcore::voice_test
