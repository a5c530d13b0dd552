/*
 * Walks the members of two indexed snapshots in step and compares them byte for byte. An equal
 * member is left out; a differing one goes whole into "change" or, when that is shorter, as rows
 * into "rows". Both texts are built side by side and joined at the end, and the result is dropped
 * if the plain record form is no longer than it.
 */
#include "desktop/doorbell/change.h"

#include <fmt/format.h>

#include <string_view>
#include <unordered_map>

namespace dovrin::desktop::doorbell {
namespace {

// The list `now` of `current` as rows against the list `was` of `base`: runs of was's records, each
// run following the older list's order, and every record was does not hold given whole.
std::string rows_of(const Snapshot& current, const SnapshotMember& now, const Snapshot& base,
                    const SnapshotMember& was) {
  // Keys are views into the text of `base`. When the older list holds equal records, try_emplace
  // keeps the lowest index.
  std::unordered_map<std::string_view, std::uint32_t> first_at;
  first_at.reserve(was.rows.size());
  for (std::uint32_t i = 0; i < was.rows.size(); ++i) first_at.try_emplace(base.at(was.rows[i]), i);

  std::string out = "[";
  const auto separate = [&out] {
    if (out.size() > 1) out += ',';
  };
  std::optional<std::uint32_t> run;
  std::uint32_t length = 0;
  const auto close_run = [&] {
    if (!run) return;
    separate();
    fmt::format_to(std::back_inserter(out), "[{},{}]", *run, length);
    run.reset();
  };
  for (const Span row : now.rows) {
    const std::string_view text = current.at(row);
    // Older list A,B,C against new B,C,D: B opens a run at 1, C extends it to length 2, D is
    // unknown, so the rows are [1,2] and then D whole.
    if (run && *run + length < was.rows.size() && base.at(was.rows[*run + length]) == text) {
      ++length;
      continue;
    }
    close_run();
    if (auto it = first_at.find(text); it != first_at.end()) {
      run = it->second;
      length = 1;
    } else {
      separate();
      out += text;
    }
  }
  close_run();
  out += ']';
  return out;
}

}  // namespace

std::optional<std::string> change_reply(std::uint64_t seq, const Snapshot& current, std::uint64_t base_seq,
                                        const Snapshot& base) {
  if (!current.indexed() || !base.indexed()) return std::nullopt;
  const auto& now = current.members();
  const auto& was = base.members();
  if (now.size() != was.size()) return std::nullopt;

  std::string change;
  std::string rows;
  for (std::size_t i = 0; i < now.size(); ++i) {
    const std::string_view name = current.at(now[i].name);
    if (name != base.at(was[i].name)) return std::nullopt;
    const std::string_view value = current.at(now[i].value);
    if (value == base.at(was[i].value)) continue;
    std::string listed;
    if (now[i].records && was[i].records) listed = rows_of(current, now[i], base, was[i]);
    // rows_of gives at least "[]", so an empty `listed` means one side is no list of records. On
    // equal length the whole value wins.
    const bool as_rows = !listed.empty() && listed.size() < value.size();
    std::string& target = as_rows ? rows : change;
    target += target.empty() ? '{' : ',';
    target += name;
    target += ':';
    target += as_rows ? std::string_view(listed) : value;
  }
  change += change.empty() ? "{}" : "}";
  rows += rows.empty() ? "{}" : "}";

  std::string out;
  out.reserve(change.size() + rows.size() + 64);
  fmt::format_to(std::back_inserter(out), R"({{"seq":{},"base":{},"change":)", seq, base_seq);
  out += change;
  out += R"(,"rows":)";
  out += rows;
  out += '}';
  // For seq 7 the frame is 18 bytes, to which the text's length is added.
  const std::size_t record_form = fmt::formatted_size(R"({{"seq":{},"value":}})", seq) + current.text().size();
  if (out.size() >= record_form) return std::nullopt;
  return out;
}

}  // namespace dovrin::desktop::doorbell
