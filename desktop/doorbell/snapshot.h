#pragma once
// One stored snapshot: its JSON text and, when the text is an object, where each top-level member's
// name and value lie in it, and for a member whose value is a list of records, where each record lies.
// That is all a change against an older snapshot needs (change.h): which members differ, and which
// records of a list are the older list's, byte for byte.
//
//   Snapshot s = Snapshot::index(R"({"a":1,"chat":[{"id":1},{"id":2}]})");
//   s.members()[1].rows.size() == 2;  s.at(s.members()[1].rows[0]) == R"({"id":1})"
//
// The text is the View writer's own compact output; a text that does not read as an object of members
// (a bare number, a cut text) is kept as it is with no members, and is only ever sent whole.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dovrin::desktop::doorbell {

// A byte range [begin, end) of a snapshot's text.
struct Span {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
};

// One top-level member of a snapshot's object.
struct SnapshotMember {
  Span name;  // the quoted name, quotation marks included
  Span value;
  // Whether `value` is a list whose every element is a record (an empty list counts): only such a
  // list may travel as rows, since its elements can never be taken for a run `[i,n]`.
  bool records = false;
  std::vector<Span> rows;  // the elements of a list of records, in order
};

class Snapshot {
 public:
  // The text with its members found; never fails (see the header).
  static Snapshot index(std::string text);
  // The text alone, not looked into: a snapshot that is only ever sent whole.
  static Snapshot plain(std::string text);

  const std::string& text() const { return text_; }
  // Whether the text read as an object: only then has it members and may be a change's base.
  bool indexed() const { return indexed_; }
  const std::vector<SnapshotMember>& members() const { return members_; }
  std::string_view at(Span span) const { return std::string_view(text_).substr(span.begin, span.end - span.begin); }

 private:
  std::string text_;
  bool indexed_ = false;
  std::vector<SnapshotMember> members_;
};

}  // namespace dovrin::desktop::doorbell
