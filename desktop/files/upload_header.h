#pragma once
// The request headers that come with an uploaded file's bytes.

#include <optional>
#include <string>
#include <string_view>

namespace dovrin::desktop::files {

// Whether a header value holds only visible ASCII (0x20 to 0x7E) and horizontal tabs.
bool visible_ascii(std::string_view value);

// "x-file-name" and the upload's "x-file-type": empty when absent or not visible ASCII; otherwise
// percent-decoded from left to right ("%" and two hexadecimal digits of either case give that byte;
// anything else, "+" included, stays as it is), then read as UTF-8 with U+FFFD for each invalid
// sequence.
std::string upload_header(std::optional<std::string_view> value);

// The avatar photo's "x-file-type": the value as it is, empty when absent or not visible ASCII.
std::string photo_header(std::optional<std::string_view> value);

}  // namespace dovrin::desktop::files
