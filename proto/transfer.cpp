/*
 * Recognises image types by their leading bytes alone and reduces a file name to a cleaned last
 * path component of bounded length. The name steps depend on their order: directories go first,
 * then unwanted characters, then whitespace and dots at the edges, and only then is the length
 * measured, in characters.
 */
#include "proto/transfer.h"

#include "proto/unicode.h"

#include <algorithm>
#include <array>

namespace dovrin::proto::transfer {
namespace {

template <std::size_t N>
bool starts_with(std::string_view bytes, std::size_t at, const std::array<unsigned char, N>& sig) {
  if (bytes.size() < at + N) return false;
  for (std::size_t i = 0; i < N; ++i) {
    // Where char is signed, 0x89 would read as -119 and never equal 137 without the cast.
    if (static_cast<unsigned char>(bytes[at + i]) != sig[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string_view> sniff_image(std::string_view bytes) {
  static constexpr std::array<unsigned char, 8> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  static constexpr std::array<unsigned char, 3> jpeg = {0xFF, 0xD8, 0xFF};
  static constexpr std::array<unsigned char, 4> riff = {'R', 'I', 'F', 'F'};
  static constexpr std::array<unsigned char, 4> webp = {'W', 'E', 'B', 'P'};
  if (starts_with(bytes, 0, png)) return "image/png";
  if (starts_with(bytes, 0, jpeg)) return "image/jpeg";
  // Bytes 4 to 7 hold the RIFF chunk size, which varies by file, so they are skipped.
  if (bytes.size() >= 12 && starts_with(bytes, 0, riff) && starts_with(bytes, 8, webp)) {
    return "image/webp";
  }
  return std::nullopt;
}

std::optional<std::string_view> sniff_image(std::span<const std::byte> bytes) {
  return sniff_image(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<std::string> clean_file_name(std::string_view name) {
  std::u32string chars = unicode::decode_utf8(name);

  // Only the last path component.
  const auto sep = std::find_if(chars.rbegin(), chars.rend(), [](char32_t c) { return c == U'/' || c == U'\\'; });
  // base() points just past the separator, so the separator goes too.
  if (sep != chars.rend()) chars.erase(chars.begin(), sep.base());

  // The bidirectional embeddings, overrides and isolates go too: "invoice\u202Efdp.exe" would otherwise be
  // saved, and shown by every file manager, as "invoiceexe.pdf".
  std::erase_if(chars, [](char32_t c) { return c == U':' || unicode::is_control(c) || unicode::is_bidi_control(c); });

  std::u32string_view text = unicode::trim_white_space(chars);
  while (!text.empty() && text.front() == U'.') text.remove_prefix(1);
  text = unicode::trim_white_space(text);

  // ". .." loses its first dot and then the space, which leaves "..", so dot names are still
  // possible here.
  if (text.empty() || text == U"." || text == U"..") return std::nullopt;
  if (text.size() <= max_file_name_chars) return unicode::encode_utf8(text);

  const std::size_t dot = text.rfind(U'.');
  if (dot != std::u32string_view::npos) {
    const std::u32string_view extension = text.substr(dot + 1);
    if (!extension.empty() && extension.size() <= max_kept_extension_chars) {
      // The 1 is for the dot: "txt" leaves the stem max_file_name_chars - 4 characters.
      // max_kept_extension_chars must stay below max_file_name_chars, or this unsigned subtraction
      // could wrap.
      std::u32string_view stem = text.substr(0, max_file_name_chars - 1 - extension.size());
      while (!stem.empty() && stem.back() == U'.') stem.remove_suffix(1);
      std::u32string out(stem);
      out.push_back(U'.');
      out += extension;
      return unicode::encode_utf8(out);
    }
  }
  // No dot, a trailing dot or an overlong extension gets a plain cut.
  return unicode::encode_utf8(text.substr(0, max_file_name_chars));
}

}  // namespace dovrin::proto::transfer
