// The invite parser on arbitrary links: never crashes, and an accepted link always gives an invite
// within the limits.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "appcore/invite.h"
#include "proto/utf8.h"

using namespace dovrin::appcore;

namespace {

std::size_t chars(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

void check(std::string_view link) {
  auto parsed = invite::parse(link);
  if (!parsed) {
    if (parsed.error().text().empty()) std::abort();
    return;
  }
  const Invite& i = *parsed;
  if (i.address.empty() || i.token.empty() || i.token.size() > invite::max_token_bytes) std::abort();
  if (chars(i.name) > invite::max_name_chars || chars(i.server_name) > 32) std::abort();
  for (const std::string* s : {&i.address, &i.name, &i.token, &i.server_name}) {
    if (!dovrin::proto::utf8::valid(*s)) std::abort();
  }
  if (!(invite::parse(link) == parsed)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check(bytes);
  // Most random texts fail at the scheme; also try each one as a query.
  check("dovrin://join?" + std::string(bytes));
  return 0;
}
