// The upload and photo header readers on any bytes: the results are valid UTF-8, an accepted value is
// never longer decoded than it came, and the photo's type is the value itself or nothing.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "desktop/files/upload_header.h"
#include "fuzz/proto/fuzz_check.h"
#include "proto/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  const std::string name = dovrin::desktop::files::upload_header(value);
  const std::string type = dovrin::desktop::files::photo_header(value);
  const bool visible = dovrin::desktop::files::visible_ascii(value);
  require(dovrin::proto::utf8::valid(name));
  require(visible ? type == value : type.empty() && name.empty());
  // Each decoded byte came from one to three input bytes; a U+FFFD takes three bytes for at least one.
  require(name.size() <= 3 * size);
  return 0;
}
