// Any bytes as a received file name: the cleaned name must stay one plain name inside its folder.
#include "proto/transfer.h"
#include "proto/unicode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const auto cleaned = dovrin::proto::transfer::clean_file_name(name);
  if (!cleaned) return 0;
  const std::string& s = *cleaned;
  if (s.empty() || s == "." || s == "..") std::abort();
  if (s.find_first_of(std::string_view("/\\:\0", 4)) != std::string::npos) std::abort();
  const std::u32string chars = dovrin::proto::unicode::decode_utf8(s);
  if (chars.size() > dovrin::proto::transfer::max_file_name_chars) std::abort();
  if (dovrin::proto::unicode::encode_utf8(chars) != s) std::abort();  // valid UTF-8
  for (char32_t c : chars) {
    if (dovrin::proto::unicode::is_control(c)) std::abort();
  }
  if (dovrin::proto::unicode::is_white_space(chars.front())) std::abort();
  // Cleaning is stable: a clean name comes back unchanged (a shortened one may lose a dot run).
  if (chars.front() != U'.' && chars.size() < dovrin::proto::transfer::max_file_name_chars) {
    const auto again = dovrin::proto::transfer::clean_file_name(s);
    if (!again || *again != s) std::abort();
  }
  return 0;
}
