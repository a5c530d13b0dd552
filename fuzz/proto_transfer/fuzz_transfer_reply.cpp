// Any bytes as a transfer reply line: reading either yields a reply or an error, never a crash; a reply
// that reads renders on one line and survives being written and read back in both forms.
#include "proto/transfer_msg.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace members = dovrin::proto::members;
  namespace transfer = dovrin::proto::transfer;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto reply = transfer::decode_reply(line);
  if (!reply) {
    if (reply.error().text().empty()) std::abort();
    return 0;
  }
  const std::string rendering = transfer::render(*reply);
  if (rendering.find('\n') != std::string::npos || rendering.find('\r') != std::string::npos) {
    std::abort();
  }
  for (auto form : {members::Form::Object, members::Form::Array}) {
    const auto back = transfer::decode_reply(transfer::encode_reply(*reply, form));
    if (!back || *back != *reply) std::abort();
  }
  return 0;
}
