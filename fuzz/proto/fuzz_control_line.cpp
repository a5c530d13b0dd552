// Any bytes as a received control line: the decoders answer with a message or an error and nothing
// else. A decoded message writes back, in both forms, to a line that reads as the same message.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "proto/control.h"
#include "proto/json.h"

#include "fuzz/proto/fuzz_check.h"

using namespace dovrin::proto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);

  if (auto msg = control::decode_line(line)) {
    (void)control::render(*msg);
    for (auto form : {members::Form::Object, members::Form::Array}) {
      auto written = control::encode_line(*msg, form);
      require(written.has_value());
      auto again = control::decode_line(*written);
      require(again.has_value() && *again == *msg);
    }
  } else {
    require(!msg.error().text().empty());
  }

  if (auto msg = control::decode_client_line(line)) {
    auto written = control::encode_line(*msg);
    require(written.has_value());
    auto again = control::decode_client_line(*written);
    require(again.has_value() && *again == *msg);
    (void)control::render(*msg);
  }

  if (auto value = json::parse(line)) {
    auto compact = json::parse(json::to_string(*value));
    require(compact.has_value() && *compact == *value);
    auto pretty = json::parse(json::to_pretty_string(*value));
    require(pretty.has_value() && *pretty == *value);
    (void)json::describe(*value);
  }
  return 0;
}
