/*
 * Maps command numbers to names and back through one constant table, and builds a command's log
 * text from its name and its fields. Both lookups read that table by position, so its order has to
 * match the variant's. The log text starts with the name found for the active alternative, and the
 * field walk from the member tables then feeds a formatter that works on the same string.
 */
#include "client/session/command.h"

#include "client/session/command_fields.h"
#include "client/session/field_text.h"

namespace dovrin::session {
namespace {

// Entry i names alternative i of SessionCmd::Variant, so a new command goes at the same position
// in both lists. The array size rejects a surplus name, but one name too few still compiles and
// leaves an empty last entry, and two swapped names go unnoticed.
constexpr std::array<std::string_view, SessionCmd::kCount> kNames = {"Join",
                                                                     "Leave",
                                                                     "SetMuted",
                                                                     "SetDeafened",
                                                                     "SetVoiceState",
                                                                     "PlayCue",
                                                                     "SetPtt",
                                                                     "SetNs",
                                                                     "SetMicTest",
                                                                     "SetDevices",
                                                                     "SetVoiceActivity",
                                                                     "SetUserVolume",
                                                                     "SetUserMuted",
                                                                     "SendChat",
                                                                     "SendChatWithFiles",
                                                                     "SendTextChat",
                                                                     "EditChat",
                                                                     "DeleteChat",
                                                                     "React",
                                                                     "PinMessage",
                                                                     "LoadPins",
                                                                     "Search",
                                                                     "Typing",
                                                                     "OpenChannel",
                                                                     "LoadOlderChat",
                                                                     "LoadChatAround",
                                                                     "LoadNewerChat",
                                                                     "MarkRead",
                                                                     "MarkUnread",
                                                                     "SetNotify",
                                                                     "SetAvatar",
                                                                     "StartShare",
                                                                     "StopShare",
                                                                     "Watch",
                                                                     "RequestKeyframe",
                                                                     "Unwatch",
                                                                     "CameraOn",
                                                                     "CameraOff",
                                                                     "HideCamera",
                                                                     "ShowCamera",
                                                                     "RequestCameraKeyframe",
                                                                     "Shutdown"};

}  // namespace

// The bound check also covers a variant left without a value by a throwing assignment: its index
// is variant_npos, far above kCount, so the name comes out empty. The views point at string
// literals and stay valid for the whole run.
std::string_view SessionCmd::name_of(std::size_t index) { return index < kCount ? kNames[index] : std::string_view{}; }

// Compares whole names, case included: "Leave" gives 1, while "leave" and an empty name give none.
std::optional<std::size_t> SessionCmd::index_of(std::string_view name) {
  for (std::size_t i = 0; i < kCount; ++i) {
    if (kNames[i] == name) return i;
  }
  return std::nullopt;
}

std::string SessionCmd::text() const {
  std::string out(name());
  {
    // The inner block ends the formatter's life before the return, so whatever its destructor does
    // to the string is done before the string is handed back.
    FieldText f(out);
    for_each_field(*this, f);
  }
  return out;
}

}  // namespace dovrin::session
