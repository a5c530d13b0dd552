#include "appcore/chat/text_chat.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace dovrin::appcore {

std::uint64_t TextChat::oldest_id() const {
  for (const auto& l : lines) {
    if (l.real()) return l.id;
  }
  return 0;
}

std::uint64_t TextChat::newest_id() const {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (it->real()) return it->id;
  }
  return 0;
}

ChatLine* TextChat::line(std::uint64_t id) {
  const auto it = std::ranges::find(lines, id, &ChatLine::id);
  return it == lines.end() ? nullptr : &*it;
}

const ChatLine* TextChat::line(std::uint64_t id) const {
  const auto it = std::ranges::find(lines, id, &ChatLine::id);
  return it == lines.end() ? nullptr : &*it;
}

void TextChat::push(ChatLine l) {
  if (lines.size() >= kMaxLines) {
    if (lines.front().real()) more = true;
    lines.pop_front();
  }
  lines.push_back(std::move(l));
}

bool TextChat::push_live(ChatLine l) {
  if (!newer) {
    push(std::move(l));
    return true;
  }
  if (held.size() >= kMaxLines) held.pop_front();
  held.push_back(std::move(l));
  return false;
}

void TextChat::merge_pending() {
  const std::uint64_t newest = newest_id();
  auto taken = std::exchange(held, {});
  for (auto& l : taken) {
    if (l.id >= 1 && l.id <= newest) continue;
    push(std::move(l));
  }
}

void TextChat::trim_front() {
  while (lines.size() > kMaxLines) {
    lines.pop_front();
    more = true;
  }
}

void TextChat::replace_lines(Page page, std::optional<std::uint64_t> keep_after, std::uint32_t me, SpentLines* spent) {
  const auto stays = [&](const ChatLine& l) { return keep_after && l.id > *keep_after; };
  std::vector<ChatLine> newer_kept;
  for (auto& old : lines) {
    if (stays(old)) newer_kept.push_back(std::move(old));
  }
  // The window's own storage takes the page: a full window is rewritten in place, each line trading
  // its old buffers for the entry's, and the page then holds what the window gave up.
  if (spent && lines.size() > page.size()) {
    std::vector<ChatLine> dropped;
    dropped.reserve(lines.size() - page.size());
    for (auto it = lines.begin() + static_cast<std::ptrdiff_t>(page.size()); it != lines.end(); ++it) {
      if (!stays(*it)) dropped.push_back(std::move(*it));  // those that stay were moved out above
    }
    spent->keep(std::move(dropped));
  }
  lines.resize(page.size());
  for (std::size_t i = 0; i < page.size(); ++i) refill_line(lines[i], page[i], me);
  if (spent) spent->keep(std::move(page));
  for (auto& l : newer_kept) lines.push_back(std::move(l));
}

void TextChat::apply_newest(Page page, bool page_more, bool page_newer, std::uint32_t me, SpentLines* spent) {
  const std::uint64_t top = page.empty() ? 0 : page.back().id;
  // Previews already fetched for a line the page holds again are carried over to its entry, the first
  // of equal ids. A page comes oldest first, so it is searched as it is; only a page out of order gets
  // an index of its entries by id, built when a preview must move.
  const bool page_in_order = std::ranges::is_sorted(page, {}, &proto::control::ChatEntry::id);
  std::vector<std::pair<std::uint64_t, std::size_t>> by_id;
  const auto entry_with = [&](std::uint64_t id) -> proto::control::ChatEntry* {
    if (page_in_order) {
      const auto found = std::ranges::lower_bound(page, id, {}, &proto::control::ChatEntry::id);
      return found != page.end() && found->id == id ? &*found : nullptr;
    }
    if (by_id.empty()) {
      by_id.reserve(page.size());
      for (std::size_t i = 0; i < page.size(); ++i) by_id.emplace_back(page[i].id, i);
      std::ranges::sort(by_id);
    }
    const auto found = std::ranges::lower_bound(by_id, std::pair{id, std::size_t{0}});
    return found != by_id.end() && found->first == id ? &page[found->second] : nullptr;
  };
  for (auto& old : lines) {
    if (old.id > top || !old.real() || old.previews.empty()) continue;
    proto::control::ChatEntry* entry = entry_with(old.id);
    if (!entry) continue;
    auto& target = entry->previews;
    for (auto& p : old.previews) {
      if (std::ranges::find(target, p.url, &proto::control::Preview::url) == target.end()) {
        target.push_back(std::move(p));
      }
    }
  }
  replace_lines(std::move(page), top, me, spent);  // shown lines newer than the page stay after it
  more = page_more;
  trim_front();
  loading_older = false;
  loading_newer = false;
  around.reset();
  newer = page_newer;
  if (!newer) merge_pending();
}

void TextChat::apply_older(Page page, bool page_more, std::uint64_t before, std::uint32_t me) {
  loading_older = false;
  const std::uint64_t oldest = oldest_id();
  if (oldest == 0 || oldest != before) return;
  more = page_more;
  for (auto it = page.rbegin(); it != page.rend(); ++it) {
    if (it->id >= oldest) continue;
    if (lines.size() >= kMaxLines) {
      more = true;
      break;
    }
    lines.push_front(history_line(std::move(*it), me));
  }
}

void TextChat::apply_newer(Page page, bool page_newer, std::uint64_t after, std::uint32_t me) {
  loading_newer = false;
  const std::uint64_t newest = newest_id();
  if (newest == 0 || newest != after) return;
  for (auto& e : page) {
    if (e.id > newest) push(history_line(std::move(e), me));
  }
  newer = page_newer;
  if (!newer) merge_pending();
}

bool TextChat::apply_around(Page page, bool page_more, bool page_newer, std::uint64_t target, std::uint32_t me,
                            SpentLines* spent) {
  if (around != target) return false;
  around.reset();
  if (std::ranges::find(page, target, &proto::control::ChatEntry::id) == page.end()) return false;
  // A page that reaches the newest message keeps the shown lines newer than it after it.
  const std::uint64_t last = page.back().id;
  replace_lines(std::move(page), page_newer ? std::nullopt : std::optional(last), me, spent);
  more = page_more;
  loading_older = false;
  loading_newer = false;
  newer = page_newer;
  trim_front();
  if (!newer) {
    merge_pending();
  } else {
    held.clear();
  }
  return true;
}

}  // namespace dovrin::appcore
