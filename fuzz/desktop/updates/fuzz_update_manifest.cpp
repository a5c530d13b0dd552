// The release manifest reader on arbitrary text: it must never crash, and what it accepts must hold a
// version that parses, an https address, and a publication date in RFC 3339 form when it has one.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desktop/updates/manifest.h"
#include "desktop/updates/version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dovrin::desktop::updates;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto release = read_manifest(text);
  if (!release) return 0;
  if (!Version::parse(release->version)) std::abort();
  if (!is_https_url(release->url)) std::abort();
  if (release->pub_date && !is_rfc3339(*release->pub_date)) std::abort();
  (void)is_newer(release->version, kRunningVersion);
  return 0;
}
