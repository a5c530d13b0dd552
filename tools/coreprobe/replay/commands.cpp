// The replay's command rows: for each `Command` variant, the fields its form lists after its name, for
// writing a command and for reading one, in the order of the command's field table.

#include <tuple>

#include <fmt/format.h>

#include "appcore/state/command_fields.h"
#include "runtime/try.h"
#include "tools/coreprobe/replay/forms.h"
#include "tools/coreprobe/replay/replay.h"
#include "tools/coreprobe/replay/rows.h"

namespace dovrin::coreprobe {
namespace {

// Each variant's fields by position, from the command's own member table.
template <typename T>
inline constexpr auto kCommandFields = appcore::command_fields::kMembers<T>;

}  // namespace

void write_command(proto::json::Writer& w, const appcore::Command& command) {
  write_variant_named(
      w, command.name(), command.value,
      [](auto* type) -> const auto& { return kCommandFields<std::remove_pointer_t<decltype(type)>>; });
}

std::expected<appcore::Command, std::string> read_command(json::Value& form) {
  if (!form.is_array() || form.as_array().empty() || !form.as_array().front().is_string()) {
    return std::unexpected("invalid command: " + json::describe(form) + ", expected [name, fields...]");
  }
  auto& items = form.as_array();
  if (items.front().as_string() == "Session") {
    // A session command has no empty value to fill in, so it is read here rather than by its row.
    if (items.size() != 2) return std::unexpected(fmt::format("Session takes 1 field(s), got {}", items.size() - 1));
    session::SessionCmd cmd{session::SessionCmd::Leave{}};
    if (auto s = read_arg(items[1], cmd); !s) return std::unexpected("field 1 of Session: " + s.error());
    return appcore::Command(appcore::Command::Session{std::move(cmd)});
  }
  auto variant = TRY(read_variant_named<appcore::Command::Variant>(
      items.front().as_string(), items, &appcore::Command::name_of,
      [](auto* type) -> const auto& { return kCommandFields<std::remove_pointer_t<decltype(type)>>; }, "command"));
  return appcore::Command(std::move(variant));
}

}  // namespace dovrin::coreprobe
