// The command-line parser on arbitrary argument lists (the input split at NUL bytes), with the
// environment's smoke flag from the first byte. The parse must never fail, read past the list, or give
// a value the options cannot hold; for text arguments its JSON form must read back as JSON.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "desktop/main/args.h"
#include "proto/json.h"
#include "proto/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool smoke = (data[0] & 1) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string_view> args;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\0', start), text.size());
    args.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  const dovrin::desktop::Args parsed = dovrin::desktop::parse_args(args, smoke);
  if (parsed.motion && *parsed.motion != "reduced" && *parsed.motion != "full") std::abort();
  if (smoke && !parsed.smoke) std::abort();
  const std::string json = dovrin::desktop::args_json(parsed);
  // Arguments that are not UTF-8 are passed on as bytes; only text arguments must give readable JSON.
  if (dovrin::proto::utf8::valid(text) && !dovrin::proto::json::parse(json)) std::abort();
  return 0;
}
