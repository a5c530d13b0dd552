// The reducer's chat files: uploads from the composer and downloads of files in the chat.

#include <algorithm>

#include <fmt/format.h>

#include "appcore/state/app_state.h"
#include "appcore/state/content_hash.h"

namespace dovrin::appcore {
namespace {

constexpr std::uint64_t kMaxUploads = 5;
constexpr std::uint64_t kMaxFileBytes = 26'214'400;  // 25 MiB

}  // namespace

void AppState::on(Event::AttachFile& e, rt::Instant, Commands& out) {
  // Missing bytes count as an empty file and end in the size error below.
  const auto size = e.bytes ? static_cast<std::uint64_t>(e.bytes->size()) : 0;
  const auto hash = e.bytes ? content_hash(*e.bytes) : content_hash({});
  // An open text channel takes precedence; the voice channel's chat gets the file only when there
  // is none.
  const auto channel = text_channel ? text_channel : voice_channel;
  // Failed entries do not count as duplicates, so a file can be attached again after an error.
  // They do count towards kMaxUploads until they are removed.
  const bool duplicate =
      std::ranges::any_of(uploads, [&](const Upload& u) { return u.size == size && u.hash == hash && !u.error; });
  if (!channel || !connected() || uploads.size() >= kMaxUploads || duplicate) return;
  const std::uint64_t key = ++upload_seq;
  std::optional<std::string> error;
  // A file of 26,214,400 bytes passes and one of 26,214,401 does not. A refused file still gets an
  // entry, so that its error can be shown, but no Upload command.
  if (size > kMaxFileBytes) {
    error = fmt::format("bigger than {} MB", 25);
  } else if (size == 0) {
    error = fmt::format("files must be 1 byte to {} MB", 25);
  } else {
    // These are copies on purpose: the entry pushed below moves from the same fields, and moving
    // here would leave it empty.
    out.emplace_back(Command::Upload{e.name, e.mime, e.bytes, key, *channel});
  }
  uploads.push_back(Upload{.key = key,
                           .name = std::move(e.name),
                           .mime = std::move(e.mime),
                           .bytes = std::move(e.bytes),
                           .size = size,
                           .hash = hash,
                           .sent = 0,
                           .file_id = std::nullopt,
                           .error = std::move(error)});
}

void AppState::on(Event::RemoveUpload& e, rt::Instant, Commands&) {
  // No command goes out for an upload already under way; its later progress and outcome match no
  // key and change nothing.
  std::erase_if(uploads, [&](const Upload& u) { return u.key == e.key; });
}

void AppState::on(Event::UploadProgress& e, rt::Instant, Commands&) {
  for (auto& u : uploads) {
    if (u.key == e.key) u.sent = e.sent;
  }
}

void AppState::on(Event::UploadDone& e, rt::Instant, Commands&) {
  for (auto& u : uploads) {
    if (u.key != e.key) continue;
    if (e.outcome) {
      // The last progress report may fall short of the end, so success sets the full size.
      u.sent = u.size;
      u.file_id = *e.outcome;
    } else {
      u.error = e.outcome.error();
    }
  }
}

void AppState::on(Event::DownloadFile& e, rt::Instant, Commands& out) {
  const auto it = downloads.find(e.file_id);
  // An entry with neither path nor error is still running. A finished or failed download may be
  // started again.
  const bool running = it != downloads.end() && !it->second.path && !it->second.error;
  if (running || !connected()) return;
  // Replaces an old entry whole, so an earlier path or error does not make the new run look
  // finished.
  downloads[e.file_id] = Download{.size = e.size, .received = 0, .path = {}, .error = {}};
  out.emplace_back(Command::Download{e.file_id});
}

void AppState::on(Event::DownloadProgress& e, rt::Instant, Commands&) {
  if (auto it = downloads.find(e.file_id); it != downloads.end()) it->second.received = e.received;
}

void AppState::on(Event::DownloadDone& e, rt::Instant, Commands& out) {
  const auto it = downloads.find(e.file_id);
  // An outcome for an unknown file is dropped, and nothing is revealed.
  if (it == downloads.end()) return;
  if (e.outcome) {
    it->second.received = it->second.size;
    it->second.path = *e.outcome;
    out.emplace_back(Command::Reveal{*e.outcome});
  } else {
    it->second.error = e.outcome.error();
  }
}

}  // namespace dovrin::appcore
