#include "desktop/doorbell/snapshot.h"

#include <limits>
#include <optional>

namespace dovrin::desktop::doorbell {
namespace {

// Walks a JSON text value by value without building anything: enough to find where each value ends.
// It trusts the text to be JSON (it is the writer's); what it cannot walk it reports as not read.
class Walker {
 public:
  explicit Walker(std::string_view text, std::size_t from = 0) : text_(text), pos_(from) {}

  std::size_t pos() const { return pos_; }
  bool done() {
    skip_space();
    return pos_ == text_.size();
  }

  // Takes `c` after any white space; false when another byte (or the end) comes.
  bool take(char c) {
    skip_space();
    if (pos_ == text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  bool next_is(char c) {
    skip_space();
    return pos_ < text_.size() && text_[pos_] == c;
  }

  // Skips one string (the next byte must be its quotation mark).
  bool string() {
    if (!take('"')) return false;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '\\') {
        if (pos_ == text_.size()) return false;
        ++pos_;
      } else if (c == '"') {
        return true;
      }
    }
    return false;
  }

  // Skips one value of any kind.
  bool value() {
    skip_space();
    if (pos_ == text_.size()) return false;
    const char first = text_[pos_];
    if (first == '"') return string();
    if (first != '{' && first != '[') return scalar();
    int depth = 0;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '"') {
        if (!string()) return false;
        continue;
      }
      ++pos_;
      if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return true;
      }
    }
    return false;
  }

 private:
  void skip_space() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }
  bool scalar() {
    const std::size_t start = pos_;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == ',' || c == '}' || c == ']' || c == ' ' || c == '\t' || c == '\n' || c == '\r') break;
      ++pos_;
    }
    return pos_ > start;
  }

  std::string_view text_;
  std::size_t pos_;
};

Span span(std::size_t begin, std::size_t end) {
  return Span{static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end)};
}

// The elements of the list `value` when each is a record; nullopt for any other value.
std::optional<std::vector<Span>> records_of(std::string_view text, Span value) {
  Walker walk(text.substr(0, value.end), value.begin);
  if (!walk.take('[')) return std::nullopt;
  std::vector<Span> rows;
  if (walk.take(']')) return rows;
  do {
    if (!walk.next_is('{')) return std::nullopt;
    const std::size_t begin = walk.pos();
    if (!walk.value()) return std::nullopt;
    rows.push_back(span(begin, walk.pos()));
  } while (walk.take(','));
  if (!walk.take(']')) return std::nullopt;
  return rows;
}

std::optional<std::vector<SnapshotMember>> members_of(std::string_view text) {
  Walker walk(text);
  if (!walk.take('{')) return std::nullopt;
  std::vector<SnapshotMember> members;
  if (walk.take('}')) return walk.done() ? std::optional(members) : std::nullopt;
  do {
    SnapshotMember member;
    if (!walk.next_is('"')) return std::nullopt;
    const std::size_t name_begin = walk.pos();
    if (!walk.string()) return std::nullopt;
    member.name = span(name_begin, walk.pos());
    if (!walk.take(':') || walk.done()) return std::nullopt;
    const std::size_t value_begin = walk.pos();
    if (!walk.value()) return std::nullopt;
    member.value = span(value_begin, walk.pos());
    if (text[value_begin] == '[') {
      if (auto rows = records_of(text, member.value)) {
        member.records = true;
        member.rows = std::move(*rows);
      }
    }
    members.push_back(std::move(member));
  } while (walk.take(','));
  if (!walk.take('}') || !walk.done()) return std::nullopt;
  return members;
}

}  // namespace

Snapshot Snapshot::index(std::string text) {
  Snapshot snapshot;
  snapshot.text_ = std::move(text);
  if (snapshot.text_.size() < std::numeric_limits<std::uint32_t>::max()) {
    if (auto members = members_of(snapshot.text_)) {
      snapshot.indexed_ = true;
      snapshot.members_ = std::move(*members);
    }
  }
  return snapshot;
}

Snapshot Snapshot::plain(std::string text) {
  Snapshot snapshot;
  snapshot.text_ = std::move(text);
  return snapshot;
}

}  // namespace dovrin::desktop::doorbell
