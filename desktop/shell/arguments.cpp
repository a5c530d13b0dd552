/*
 * Turns a call's body into named arguments, settling once that they form a JSON object so that the
 * getters need only look up names.
 */
#include "desktop/shell/arguments.h"

namespace dovrin::desktop::shell {

std::expected<Arguments, std::string> Arguments::of(const Call& call) {
  Arguments args;
  args.command_ = call.command;
  if (call.text().empty()) {
    // With an empty object, a later get finds no member and answers "missing argument".
    args.object_ = proto::json::Value::object();
    return args;
  }
  auto parsed = proto::json::parse(call.text());
  if (!parsed)
    return std::unexpected(
        fmt::format("command {}: the arguments are not a JSON object: {}", call.command, parsed.error().text()));
  if (!parsed->is_object())
    return std::unexpected(fmt::format("command {}: the arguments are not a JSON object", call.command));
  args.object_ = std::move(*parsed);
  return args;
}

}  // namespace dovrin::desktop::shell
