/*
 * Builds the text in a fixed order: mentions, white space, length. Mentions come first, so white
 * space inside a person's name is collapsed too and the name counts towards the limit. `body` only
 * turns a list of people into a lookup and leaves the work to `body_with`.
 */
#include "appcore/notify.h"

#include <limits>

#include "proto/unicode.h"

namespace dovrin::appcore::notify {
namespace {

// What a mention token stands for; nothing when the token is not a mention.
std::optional<std::string> expand(std::string_view token,
                                  const std::function<std::optional<std::string_view>(std::uint32_t)>& name_of) {
  if (token == "all") return "@everyone";
  // Ten digits are enough for the largest 32-bit id, 4294967295, and the cap keeps the 64-bit sum
  // from overflowing.
  if (token.empty() || token.size() > 10) return std::nullopt;
  // "0" alone can be an id, but "07" is no mention and stays as typed.
  if (token.size() > 1 && token.front() == '0') return std::nullopt;
  std::uint64_t id = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (id > std::numeric_limits<std::uint32_t>::max()) return "@unknown";
  auto name = name_of(static_cast<std::uint32_t>(id));
  if (!name) return "@unknown";
  return "@" + std::string(*name);
}

std::string expand_mentions(std::string_view text,
                            const std::function<std::optional<std::string_view>(std::uint32_t)>& name_of) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    std::size_t start = text.find("<@", pos);
    if (start == std::string_view::npos) {
      out += text.substr(pos);
      return out;
    }
    out += text.substr(pos, start - pos);
    std::size_t close = text.find('>', start + 2);
    std::optional<std::string> expanded;
    if (close != std::string_view::npos) expanded = expand(text.substr(start + 2, close - start - 2), name_of);
    if (expanded) {
      out += *expanded;
      pos = close + 1;
    } else {
      // Only the two opening characters are passed over, so a mention further in is still found:
      // in "<@<@5>" the token "<@5" fails, "<@" is kept, and "<@5>" is expanded next.
      out += "<@";
      pos = start + 2;
    }
  }
}

}  // namespace

std::string body_with(std::string_view text, std::size_t files,
                      const std::function<std::optional<std::string_view>(std::uint32_t)>& name_of) {
  const std::u32string expanded = proto::unicode::decode_utf8(expand_mentions(text, name_of));

  // Runs of white space become one space; none at either end.
  std::u32string collapsed;
  collapsed.reserve(expanded.size());
  bool pending_space = false;
  for (char32_t c : expanded) {
    if (proto::unicode::is_white_space(c)) {
      // The space is written only when another character follows, so trailing white space adds
      // nothing; leading white space is dropped because `collapsed` is still empty.
      pending_space = !collapsed.empty();
      continue;
    }
    if (pending_space) collapsed += U' ';
    pending_space = false;
    collapsed += c;
  }

  if (collapsed.empty()) {
    if (files == 1) return "Sent a file";
    if (files >= 2) return "Sent " + std::to_string(files) + " files";
    return {};
  }
  // 140 characters pass unchanged; 141 are cut to 140, white space at the cut is removed, and "…"
  // is added.
  if (collapsed.size() > max_body_chars) {
    collapsed.resize(max_body_chars);
    while (!collapsed.empty() && proto::unicode::is_white_space(collapsed.back())) collapsed.pop_back();
    collapsed += U'\u2026';
  }
  return proto::unicode::encode_utf8(collapsed);
}

std::string body(std::string_view text, std::size_t files, std::span<const proto::control::PersonInfo> people) {
  return body_with(text, files, [&](std::uint32_t id) -> std::optional<std::string_view> {
    for (const auto& person : people) {
      if (person.id == id) return std::string_view(person.name);
    }
    return std::nullopt;
  });
}

}  // namespace dovrin::appcore::notify
