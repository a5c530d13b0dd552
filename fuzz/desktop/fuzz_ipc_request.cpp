// A command request as a page could send it: an address, a content type and a body, split from the
// input at the first two NUL bytes, then read and answered by the command set with hooks that open
// nothing. Every call gets exactly one answer; a reply is valid JSON.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/commands/commands.h"
#include "desktop/shell/ipc_request.h"
#include "fuzz/proto/fuzz_check.h"
#include "proto/json.h"

using namespace dovrin;
using namespace dovrin::desktop;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto first = input.find('\0');
  const std::string_view uri = input.substr(0, first);
  const std::string_view rest = first == std::string_view::npos ? std::string_view() : input.substr(first + 1);
  const auto second = rest.find('\0');
  const std::string_view type = rest.substr(0, second);
  const std::string_view body = second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);

  auto name = shell::ipc::command_name(uri);
  if (!name) return 0;
  shell::Call call;
  call.command = *name;
  call.window = "main";
  call.kind = shell::ipc::body_kind(type);
  call.headers = {{"x-file-name", std::string(type)}, {"x-file-type", std::string(type)}};
  call.body.assign(body.begin(), body.end());

  static commands::CommandSet set(commands::Hooks{
      .hello = [] {},
      .latest = [](std::string_view, std::uint64_t) { return std::string("null"); },
      .dispatch = [](const std::string&, proto::json::Value*) -> std::expected<void, std::string> { return {}; },
      .offer_event = [](appcore::Event) { return true; },
      .open = [](const std::string&) -> std::expected<void, std::string> { return {}; },
      .files_dir = [] { return std::optional<std::filesystem::path>(); },
  });
  int answers = 0;
  set(std::move(call), shell::Responder([&](bool ok, std::string text) {
        ++answers;
        if (ok) require(proto::json::parse(text).has_value());
      }));
  require(answers == 1);
  return 0;
}
