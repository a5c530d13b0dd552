#pragma once
// A command's JSON arguments, read by name through proto's member readers.
//
//   auto args = Arguments::of(call);                  // fails when the body is not a JSON object
//   auto seen = args->get<std::uint64_t>("seen");     // "command latest: missing argument seen"
//
// Texts: "command {cmd}: missing argument {arg}", "command {cmd}: argument {arg}: {complaint}" (the
// member reader's complaint); for a body that is not one JSON object "command {cmd}: the arguments are
// not a JSON object", with ": {complaint}" when it is not JSON at all.

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "desktop/shell/command.h"
#include "proto/json.h"
#include "proto/members.h"

namespace dovrin::desktop::shell {

class Arguments {
 public:
  // The arguments of a JSON call; an empty body is no arguments.
  static std::expected<Arguments, std::string> of(const Call& call);

  // The argument `name` read as an M.
  template <typename M>
  std::expected<M, std::string> get(std::string_view name) {
    return get_with(name, [](proto::json::Value& value) -> std::expected<M, proto::json::Error> {
      M out{};
      if (auto read = proto::members::read_value(value, out); !read) return std::unexpected(std::move(read.error()));
      return out;
    });
  }

  // The argument `name` through `reader` (a record whose reader checks more than its tables), with the
  // same texts as `get`.
  template <typename Reader>
  auto get_with(std::string_view name, Reader&& reader)
      -> std::expected<typename std::invoke_result_t<Reader&, proto::json::Value&>::value_type, std::string> {
    proto::json::Value* value = object_.find(name);
    if (!value) return std::unexpected(fmt::format("command {}: missing argument {}", command_, name));
    auto read = reader(*value);
    if (!read) return std::unexpected(fmt::format("command {}: argument {}: {}", command_, name, read.error().text()));
    return std::move(*read);
  }

  // The argument's JSON as it stands (none when it is missing).
  const proto::json::Value* raw(std::string_view name) const { return object_.find(name); }
  proto::json::Value* raw(std::string_view name) { return object_.find(name); }
  const std::string& command() const { return command_; }

 private:
  std::string command_;
  proto::json::Value object_;
};

}  // namespace dovrin::desktop::shell
