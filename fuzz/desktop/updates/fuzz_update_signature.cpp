// The signature file reader on arbitrary text, and the check of what it reads against a fixed key: never
// a crash, and never an acceptance (nobody without the key can sign).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desktop/updates/signature.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dovrin::desktop::updates;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto signature = read_signature(text);
  if (!signature) return 0;
  PublicKey key;
  key.key_id = signature->key_id;  // so that the check reaches the signatures themselves
  key.key[0] = 0x3b;
  key.key[31] = 0x6a;
  const Hash hash = hash_bytes({data, size});
  if (verify(key, *signature, hash, "0.15.0")) std::abort();
  if (verify(key, *signature, hash, std::nullopt)) std::abort();
  return 0;
}
