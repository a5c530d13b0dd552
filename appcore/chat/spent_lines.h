#pragma once
// Storage that the chat windows gave up, freed a slice at a time.
//
//   SpentLines spent;
//   chat.apply_newest(std::move(page), more, newer, me, &spent);  // the old lines' buffers wait here
//   spent.free_slice();                                           // on each tick, until empty
//
// Replacing a full window gives up some 1500 buffers (texts, previews, replies, reactions); freeing them
// in the update that replaced the window would make it several times slower than any other chat update
// while the view waits. They wait here instead and go a bounded slice per tick. Nothing reads them.
// However fast windows are replaced, at most `kMaxHeld` items wait: adding past that frees the oldest
// at once, so memory stays bounded and the cost returns to the update only when ticks fall behind.

#include <cstddef>
#include <deque>
#include <vector>

#include "appcore/chat/chat_line.h"
#include "proto/records.h"

namespace dovrin::appcore {

class SpentLines {
 public:
  static constexpr std::size_t kSlice = 100;     // items freed per `free_slice`
  static constexpr std::size_t kMaxHeld = 2000;  // items that may wait (four full windows)

  // Keeps a page's entries (or lines) until a slice frees them; their contents are never read.
  void keep(std::vector<proto::control::ChatEntry> entries);
  void keep(std::vector<ChatLine> lines);

  // Frees up to `n` of the waiting items: pages' entries before dropped lines, older batches first.
  void free_slice(std::size_t n = kSlice);

  // The number of entries and lines waiting.
  std::size_t size() const { return held_; }

 private:
  std::deque<std::vector<proto::control::ChatEntry>> entries_;
  std::deque<std::vector<ChatLine>> lines_;
  std::size_t held_ = 0;
};

}  // namespace dovrin::appcore
