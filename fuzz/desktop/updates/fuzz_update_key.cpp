// The public key readers on arbitrary text: never a crash, and a key that reads is read again the same
// from the canonical file made of its bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/updates/signature.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dovrin::desktop::updates;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)read_build_key(text);
  auto key = read_public_key(text);
  if (!key) return 0;
  std::string bytes = "Ed";
  bytes.append(reinterpret_cast<const char*>(key->key_id.data()), key->key_id.size());
  bytes.append(reinterpret_cast<const char*>(key->key.data()), key->key.size());
  auto again = read_build_key(base64_encode("untrusted comment: x\n" + base64_encode(bytes) + "\n"));
  if (!again || again->key != key->key || again->key_id != key->key_id) std::abort();
  return 0;
}
