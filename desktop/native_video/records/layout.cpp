/*
 * Converts layouts and notes from and to JSON through the member tables; text goes through
 * `read_layout` too, so both ways in check the colour.
 */
#include "desktop/native_video/records/layout.h"

#include "runtime/try.h"

namespace dovrin::desktop::native_video {

namespace members = proto::members;
namespace json = proto::json;

std::expected<Layout, json::Error> read_layout(json::Value& value) {
  Layout layout;
  // A layout without `bg` passes the check below and keeps the window's colour, while an empty
  // list has size 0 and is refused.
  TRY(members::read_value(value, layout));
  // The colour is a plain list in the tables; only three components make one.
  if (layout.bg && layout.bg->size() != 3)
    return std::unexpected(members::invalid_length(layout.bg->size(), members::elements_in_sequence(3)));
  return layout;
}

std::expected<Layout, json::Error> decode_layout(std::string_view text) {
  auto value = TRY(json::parse(text));
  return read_layout(value);
}

std::string layout_json(const Layout& layout) { return members::encode_document(layout); }

std::string note_json(const Note& note) { return members::encode_document(note); }

}  // namespace dovrin::desktop::native_video
