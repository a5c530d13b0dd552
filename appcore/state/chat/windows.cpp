// The chat windows of the state: live lines, the call chat, history and pins pages, link previews,
// notices and what the view shows.

#include <algorithm>

#include <fmt/format.h>

#include "appcore/state/app_state.h"

namespace dovrin::appcore {

bool AppState::is_text_channel(std::uint32_t channel) const {
  return std::ranges::any_of(channels, [&](const proto::control::ChannelInfo& c) {
    return c.id == channel && c.kind == proto::control::ChannelKind::Text;
  });
}

TextChat* AppState::find_chat(std::uint32_t channel) {
  const auto it = text_chats.find(channel);
  return it == text_chats.end() ? nullptr : &it->second;
}

const TextChat* AppState::find_chat(std::uint32_t channel) const {
  const auto it = text_chats.find(channel);
  return it == text_chats.end() ? nullptr : &it->second;
}

bool AppState::is_mine(std::uint32_t user) const {
  if (me == user) return true;
  const auto it = users.find(user);
  return it != users.end() && it->second.person_id && me_person && *it->second.person_id == *me_person;
}

ChatLine AppState::live_line(std::uint64_t id, std::uint32_t from, std::string text, std::uint64_t ts_ms,
                             std::vector<proto::control::FileInfo> files) const {
  ChatLine line;
  if (const auto it = users.find(from); it != users.end()) {
    line.from = it->second.name;
    line.avatar = it->second.avatar;
    line.person = it->second.person_id;
  } else {
    line.from = fmt::format("user {}", from);
  }
  line.mine = me == from;
  line.id = id;
  line.text = std::move(text);
  line.ts_ms = ts_ms;
  line.files = std::move(files);
  return line;
}

void AppState::push_chat(ChatLine line) {
  if (call_chat.size() >= TextChat::kMaxLines) {
    if (call_chat.front().real()) call_chat_more = true;
    call_chat.pop_front();
  }
  if (!text_channel) {
    chat_seq += 1;
  } else if (line.from && !line.mine) {
    call_chat_unseen += 1;
  }
  call_chat.push_back(std::move(line));
}

void AppState::push_notice(std::string text) {
  ChatLine line = ChatLine::notice(std::move(text));
  if (text_channel) {
    if (auto* chat = find_chat(*text_channel)) {
      if (chat->push_live(std::move(line))) chat_seq += 1;
      return;
    }
  }
  push_chat(std::move(line));
}

AppState::ShownChat AppState::shown_chat() const {
  static const std::deque<ChatLine> none;
  if (text_channel) {
    if (const auto* chat = find_chat(*text_channel)) return {chat->lines, chat->more, chat->loading_older};
    return {none, false, false};
  }
  return {call_chat, call_chat_more, call_chat_loading};
}

bool AppState::chat_history_ready() const {
  if (!text_channel) return true;
  const auto* chat = find_chat(*text_channel);
  return !chat || chat->awaiting == 0;
}

void AppState::chat_follow_channel() {
  if (voice_channel == call_chat_channel) return;
  call_chat.clear();
  call_chat_channel = voice_channel;
  call_chat_more = false;
  call_chat_unseen = 0;
}

void AppState::on_history(proto::control::server::ChatHistory&& page, Commands& out) {
  const std::uint32_t channel = page.channel_id;
  if (is_text_channel(channel)) {
    TextChat& chat = chat_window(channel);
    const std::uint32_t person = me_person.value_or(0);
    const bool shown = text_channel == channel;
    if (page.around) {
      const std::uint64_t a = *page.around;
      const bool ours = chat.around == a && shown;
      if (chat.apply_around(std::move(page.messages), page.more, page.newer, a, person, &spent_lines)) {
        if (shown) {
          jump_seq += 1;
          jump_id = a;
        }
      } else if (ours) {
        jump_missed += 1;
      }
    } else if (page.after) {
      chat.apply_newer(std::move(page.messages), page.newer, *page.after, person);
    } else if (page.before) {
      chat.apply_older(std::move(page.messages), page.more, *page.before, person);
    } else {
      chat.awaiting = 0;
      chat.apply_newest(std::move(page.messages), page.more, page.newer, person, &spent_lines);
      const auto target = std::exchange(chat.jump_after_load, std::nullopt);
      if (shown) {
        chat_epoch += 1;
        if (target) jump_to(*target, true, out);
      }
    }
    return;
  }
  if (voice_channel == channel) {
    chat_follow_channel();
    apply_history(std::move(page.messages), page.more);
  }
}

void AppState::apply_history(Page page, bool more) {
  std::uint64_t oldest = 0;
  for (const auto& l : call_chat) {
    if (l.real()) {
      oldest = l.id;
      break;
    }
  }
  if (call_chat_loading) {
    call_chat_loading = false;
    if (page.empty()) {
      call_chat_more = more;
      return;
    }
    if (oldest != 0 && page.back().id < oldest) {
      for (auto it = page.rbegin(); it != page.rend(); ++it) {
        if (call_chat.size() >= TextChat::kMaxLines) break;
        call_chat.push_front(history_line(std::move(*it), std::nullopt));
      }
      call_chat_more = more;
      return;
    }
  }
  call_chat_loading = false;
  call_chat.clear();
  for (auto& e : page) call_chat.push_back(history_line(std::move(e), std::nullopt));
  while (call_chat.size() > TextChat::kMaxLines) call_chat.pop_front();
  if (!text_channel) chat_epoch += 1;
  call_chat_more = more;
}

void AppState::on_pins(proto::control::server::Pins&& page) {
  TextChat* chat = find_chat(page.channel_id);
  if (!chat) return;
  Pins& pins = chat->pins;
  pins.loading = false;
  if (page.error) {
    pins.error = std::move(page.error);
    return;
  }
  pins.lines.clear();
  for (auto& e : page.messages) {
    if (e.deleted || e.id == 0) continue;
    ChatLine line = history_line(std::move(e), me_person.value_or(0));
    line.pinned = true;
    pins.lines.push_back(std::move(line));
  }
  pins.more = page.more;
  pins.loaded = true;
  pins.ids.clear();
  pins.error.reset();
}

void AppState::on_link_preview(proto::control::server::LinkPreview&& p) {
  ChatLine* line = nullptr;
  const auto find_in = [&](std::deque<ChatLine>& lines) -> ChatLine* {
    const auto it = std::ranges::find(lines, p.message_id, &ChatLine::id);
    return it == lines.end() ? nullptr : &*it;
  };
  if (TextChat* chat = find_chat(p.channel_id)) {
    line = find_in(chat->lines);
    if (!line) line = find_in(chat->held);
  } else if (voice_channel == p.channel_id && call_chat_channel == p.channel_id) {
    line = find_in(call_chat);
  }
  if (!line || line->deleted || line->text.find(p.preview.url) == std::string::npos) return;
  if (std::ranges::find(line->previews, p.preview.url, &proto::control::Preview::url) != line->previews.end()) return;
  line->previews.push_back(std::move(p.preview));
}

}  // namespace dovrin::appcore
