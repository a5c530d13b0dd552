// Feeds arbitrary control lines from two connected users into the test server's rules: nothing may
// crash, and every answer must be a message the codec can write and read back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "proto/control.h"
#include "tools/testserver/world.h"

using namespace dovrin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint64_t now = 1'700'000'000'000;
  testserver::World world(testserver::demo_seed(), [&] { return now += 500; });
  const auto a = world.hello({.version = 12, .token = "", .name = "Ada"}, 9);
  const auto b = world.hello({.version = 12, .token = "", .name = "Bruno"}, 9);
  if (!a || !b) std::abort();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  bool from_a = true;
  while (!input.empty()) {
    const auto nl = input.find('\n');
    const std::string_view line = input.substr(0, nl);
    input = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);
    auto msg = proto::control::decode_client_line(line);
    if (!msg) continue;
    for (const auto& d : world.handle(from_a ? a->user_id : b->user_id, *msg)) {
      auto written = proto::control::encode_line(d.msg);
      if (!written || !proto::control::decode_line(*written)) std::abort();
    }
    from_a = !from_a;
  }
  world.disconnect(a->user_id);
  return 0;
}
