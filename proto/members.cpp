/*
 * Builds the phrases that error texts use for expected names and element counts, and scans a
 * tagged union directly from JSON text. The tag is resolved to an index into `names` as soon as it
 * is met, while the remaining members or elements are gathered as parsed values in `Collected`. A
 * failure at any step ends the scan at once through `TRY` or an explicit error.
 */
#include "proto/members.h"

#include "runtime/try.h"

namespace dovrin::proto::members {

// Three names a, b, c give "one of `a`, `b`, `c`"; a count of 0 leaves "one of " with nothing
// after it.
std::string one_of(const std::string_view* names, std::size_t count) {
  std::string out;
  const auto quoted = [&](std::string_view n) {
    out.push_back('`');
    out += n;
    out.push_back('`');
  };
  if (count == 1) {
    quoted(names[0]);
  } else if (count == 2) {
    quoted(names[0]);
    out += " or ";
    quoted(names[1]);
  } else {
    out += "one of ";
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) out += ", ";
      quoted(names[i]);
    }
  }
  return out;
}

std::string elements_in_sequence(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " element in sequence" : " elements in sequence");
}

std::string with_elements(std::string_view expecting, std::size_t n) {
  return std::string(expecting) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

namespace detail {
namespace {

// Reads the tag at the reader's place: a JSON string naming one of the kinds.
std::expected<std::size_t, json::Error> read_tag(json::Reader& reader, const std::string_view* names,
                                                 std::size_t count) {
  auto c = reader.peek();
  if (c && *c == '"') {
    auto name = TRY(reader.string());
    for (std::size_t i = 0; i < count; ++i) {
      if (names[i] == name) return i;
    }
    auto e = unknown_variant(name, names, count);
    return std::unexpected(reader.error_at_current(std::move(e.message)));
  }
  // Rejected at the opening bracket without scanning the contents, so an empty container stands in
  // for the description.
  if (c && (*c == '[' || *c == '{')) {
    const auto e = invalid_type(*c == '[' ? json::Value::array() : json::Value::object(), "variant identifier");
    return std::unexpected(reader.error_at_current(e.message));
  }
  auto v = TRY(reader.value());
  return std::unexpected(reader.error_at_current(invalid_type(v, "variant identifier").message));
}

}  // namespace

// On success the result indexes `names`; on failure `c` may already hold some members or items.
std::expected<std::size_t, json::Error> scan_tagged(json::Reader& reader, std::string_view enum_name,
                                                    const std::string_view* names, std::size_t count, Collected& c) {
  auto first_byte = reader.peek();
  if (!first_byte) return std::unexpected(reader.error_at_next("EOF while parsing a value"));
  if (*first_byte == '{') {
    TRY(reader.open());
    std::optional<std::size_t> index;
    for (bool first = true;; first = false) {
      auto key = TRY(reader.next_key(first));
      if (!key) break;
      if (*key == "type") {
        if (index) {
          // Moves past whitespace after the repeated name, so the error is placed at the next
          // byte; the second tag's value is never read.
          reader.peek();
          return std::unexpected(reader.error_at_next(duplicate_field("type").message));
        }
        TRY(reader.colon());
        index = TRY(read_tag(reader, names, count));
        continue;
      }
      TRY(reader.colon());
      auto value = TRY(reader.value());
      // Members found before the tag land here too, in text order with duplicates kept.
      c.members.push_back(json::Member{std::move(*key), std::move(value)});
    }
    if (!index) return std::unexpected(reader.error_at_next(missing_field("type").message));
    return *index;
  }
  if (*first_byte == '[') {
    c.is_array = true;
    TRY(reader.open());
    if (!TRY(reader.next_element(true))) {
      return std::unexpected(reader.error_at_next(missing_field("type").message));
    }
    // In the array form the tag comes first: ["Ping", 7] yields the index of "Ping" and one item,
    // 7.
    const std::size_t index = TRY(read_tag(reader, names, count));
    while (TRY(reader.next_element(false))) c.items.push_back(TRY(reader.value()));
    return index;
  }
  auto v = TRY(reader.value());
  const auto e = invalid_type(v, "internally tagged enum " + std::string(enum_name));
  return std::unexpected(reader.error_at_next(e.message));
}

}  // namespace detail
}  // namespace dovrin::proto::members
