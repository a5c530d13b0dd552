/*
 * Converts a stored message into a chat line; the line counts as edited when the entry has an edit
 * time.
 */
#include "appcore/state/history_line.h"

namespace dovrin::appcore {

ChatLine history_line(const proto::control::ChatEntry& entry, std::optional<std::uint32_t> /*me*/) {
  ChatLine line;
  line.id = entry.id;
  line.author = entry.person;
  line.text = entry.text;
  line.edited = entry.edited_ts.has_value();
  line.previews = entry.previews;
  return line;
}

}  // namespace dovrin::appcore
