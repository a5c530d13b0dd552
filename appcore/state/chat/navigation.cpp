// Switching between the text channels and the call chat, jumps to a message, and sending an edit.

#include "appcore/state/app_state.h"
#include "proto/text_rules.h"
#include "proto/utf8.h"

namespace dovrin::appcore {

using session::SessionCmd;

void AppState::open_text_channel(std::uint32_t channel, Commands& out) {
  notified.erase(channel);
  TextChat& chat = chat_window(channel);
  if (text_channel != channel) {
    if (chat.newer) chat.opened = false;
    chat.manual_unread = false;
    chat.divider = chat.unread == 0 ? std::nullopt : std::optional(chat.last_read);
    uploads.clear();
    text_channel = channel;
    chat_epoch += 1;
    at_bottom = true;
  }
  if (!connected()) return;
  if (!chat.opened) {
    chat.opened = true;
    history_seq += 1;
    chat.awaiting = history_seq;
    out.emplace_back(Command::Session{SessionCmd::OpenChannel{channel}});
  }
  if (!chat.pins.loaded && !chat.pins.loading) {
    chat.pins.loading = true;
    chat.pins.error.reset();
    out.emplace_back(Command::Session{SessionCmd::LoadPins{channel}});
  }
}

void AppState::show_voice_chat() {
  if (!text_channel) return;
  text_channel.reset();
  uploads.clear();
  chat_epoch += 1;
  call_chat_unseen = 0;
}

void AppState::jump_to(std::uint64_t id, bool forced, Commands& out) {
  if (!text_channel || id == 0) return;
  TextChat* chat = find_chat(*text_channel);
  if (!chat) return;
  if (chat->line(id)) {
    if (forced) chat->around.reset();
    jump_seq += 1;
    jump_id = id;
    return;
  }
  if (!connected() || (!forced && chat->around) || chat->around == id || chat->awaiting != 0) return;
  chat->around = id;
  out.emplace_back(Command::Session{SessionCmd::LoadChatAround{*text_channel, id}});
}

void AppState::send_edit(std::string_view text, Commands& out) {
  if (!text_channel) return;
  TextChat* chat = find_chat(*text_channel);
  if (!chat || !chat->editing) return;
  const std::string cleaned = proto::control::clean_chat(text).value_or(std::string{});
  const ChatLine* line = chat->line(chat->editing->first);
  const bool with_files = line && !line->files.empty();
  if (!connected() || (cleaned.empty() && !with_files)) return;
  const auto [id, before] = *std::exchange(chat->editing, std::nullopt);
  if (cleaned == before) return;
  out.emplace_back(Command::Session{SessionCmd::EditChat{*text_channel, id, std::string(proto::utf8::trim(text))}});
}

}  // namespace dovrin::appcore
