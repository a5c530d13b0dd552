// The reducer's side of the user's own avatar photo: setting and removing it.

#include <fmt/format.h>

#include "appcore/state/app_state.h"

namespace dovrin::appcore {
namespace {

constexpr std::uint64_t kMaxPhotoBytes = 131'072;  // 128 KiB

}  // namespace

void AppState::on(Event::SetAvatarPhoto& e, rt::Instant, Commands& out) {
  // One flag covers both setting and removing, so only one photo change runs at a time.
  if (!connected() || !me_person || server_name.empty() || photo_busy) return;
  const auto size = e.bytes ? e.bytes->size() : 0;
  // 131,072 bytes pass and 131,073 do not. The refusal comes before photo_busy is set, so another
  // photo can be tried at once.
  if (size == 0 || size > kMaxPhotoBytes) {
    photo_error = fmt::format("photos must be at most {} KB", 128);
    return;
  }
  photo_busy = true;
  photo_error.reset();
  out.emplace_back(Command::SetAvatarPhoto{std::move(e.mime), std::move(e.bytes)});
}

void AppState::on(Event::RemoveAvatarPhoto&, rt::Instant, Commands& out) {
  if (!connected() || !me_person || server_name.empty() || photo_busy) return;
  photo_busy = true;
  photo_error.reset();
  out.emplace_back(Command::RemoveAvatarPhoto{});
}

void AppState::on(Event::AvatarPhotoDone& e, rt::Instant, Commands&) {
  // Cleared on success and failure alike; if it stayed set, both handlers above would ignore every
  // later request.
  photo_busy = false;
  photo_error = e.outcome ? std::nullopt : std::optional(e.outcome.error());
}

}  // namespace dovrin::appcore
