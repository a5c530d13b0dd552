/*
 * Holds the call menu's logic apart from any menu widget: which command an action name stands for,
 * the tooltip's text, and the actions whose enabled and checked states follow the call. A menu
 * state goes in through apply and changes the shared actions, so whatever shows them needs no
 * update of its own.
 */
#include "desktop/menu/call_items.h"

#include <fmt/format.h>

namespace dovrin::desktop::menu {
namespace {

void set_enabled(GAction* action, bool on) { g_simple_action_set_enabled(G_SIMPLE_ACTION(action), on); }

std::expected<void, std::string> set_checked(GAction* action, bool on) {
  const GVariantType* type = g_action_get_state_type(action);
  // A stateless action has a null state type, so a plain item such as "call.leave" ends here with
  // an error instead of being given a state.
  if (!type || !g_variant_type_equal(type, G_VARIANT_TYPE_BOOLEAN))
    return std::unexpected(fmt::format("{} has no check mark", g_action_get_name(action)));
  g_simple_action_set_state(G_SIMPLE_ACTION(action), g_variant_new_boolean(on));
  return {};
}

}  // namespace

MenuChoice choice_of(std::string_view id) {
  using Kind = MenuChoice::Kind;
  static constexpr std::array<std::pair<std::string_view, CallCmd>, 5> kCommands{{
      {"call.mute", CallCmd::Mute},
      {"call.deafen", CallCmd::Deafen},
      {"call.camera", CallCmd::Camera},
      {"call.share", CallCmd::Share},
      {"call.leave", CallCmd::Leave},
  }};
  for (const auto& [name, cmd] : kCommands)
    if (id == name) return {Kind::Command, cmd};
  if (id == "call.compact") return {Kind::Compact};
  if (id == kOpenId) return {Kind::Open};
  return {};
}

std::string tooltip_of(const MenuState& state) {
  if (!state.channel_name) return "Dovrin";
  // The muted flag is also set while deafened, so it is tested first and deafened then picks the
  // wording: muted and deafened in "Lobby" gives "Dovrin · in Lobby · deafened".
  if (!state.muted) return fmt::format("Dovrin · in {}", *state.channel_name);
  if (state.deafened) return fmt::format("Dovrin · in {} · deafened", *state.channel_name);
  return fmt::format("Dovrin · in {} · muted", *state.channel_name);
}

CallItems::CallItems() {
  for (std::size_t i = 0; i < kCallItems.size(); ++i) {
    const CallItemSpec& spec = kCallItems[i];
    actions_[i] = spec.check ? g_simple_action_new_stateful(spec.id, nullptr, g_variant_new_boolean(FALSE))
                             : g_simple_action_new(spec.id, nullptr);
    g_simple_action_set_enabled(actions_[i], FALSE);
  }
}

CallItems::~CallItems() {
  // Drops only this object's reference; an action map that took the action keeps its own.
  for (GSimpleAction* action : actions_) g_object_unref(action);
}

std::expected<void, std::string> CallItems::apply(const MenuState& s) {
  std::expected<void, std::string> first;
  auto note = [&](std::expected<void, std::string> done) {
    // Keeps the first failure and lets the remaining updates run, so one bad item does not leave
    // the others stale.
    if (!done && first) first = std::move(done);
  };
  set_enabled(action(CallItem::Mute), s.in_call);
  note(set_checked(action(CallItem::Mute), s.in_call && s.muted));
  set_enabled(action(CallItem::Deafen), s.in_call);
  note(set_checked(action(CallItem::Deafen), s.in_call && s.deafened));
  set_enabled(action(CallItem::Camera), s.in_call);
  // Not tied to the call, unlike the two marks above: a camera running outside a call shows
  // checked on a disabled item.
  note(set_checked(action(CallItem::Camera), s.camera));
  set_enabled(action(CallItem::Share), s.in_call);
  note(set_checked(action(CallItem::Share), s.sharing));
  set_enabled(action(CallItem::Compact), s.in_call);
  set_enabled(action(CallItem::Leave), s.in_call);
  return first;
}

}  // namespace dovrin::desktop::menu
