/*
 * Decodes and encodes UTF-8, classifies characters and counts grapheme clusters, with ICU
 * supplying property data and segmentation. Byte texts pass through `decode_one`, which consumes
 * at least one byte per call, so the loops over it end on any input. Counting runs ICU's segmenter
 * over the bytes, then uses the decoded characters to drop boundaries inside an Indic conjunct.
 * The segmenter is the only state kept between calls, and each thread has its own.
 */
#include "proto/unicode.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace dovrin::proto::unicode {
namespace {

constexpr char32_t replacement = 0xFFFD;

// For an ill-formed sequence `length` covers only the bytes given up, so decoding resumes at the
// first byte that did not fit.
struct Decoded {
  char32_t c;
  std::size_t length;  // bytes consumed
};

bool in(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }

// Decodes the character at the start of `s` (not empty). An ill-formed sequence yields U+FFFD and
// consumes its maximal subpart (at least one byte), as the Unicode standard recommends.
Decoded decode_one(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t need = 0;
  // Bounds for the second byte. The leads E0, ED, F0 and F4 narrow them to shut out overlong
  // forms, surrogates and values above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t c = 0;
  if (in(b0, 0xC2, 0xDF)) {
    need = 1;
    c = b0 & 0x1F;
  } else if (in(b0, 0xE0, 0xEF)) {
    need = 2;
    c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (in(b0, 0xF0, 0xF4)) {
    need = 3;
    c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {replacement, 1};
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    // The text is cut short: a final E2 82 gives one U+FFFD of length 2.
    if (i >= s.size()) return {replacement, i};
    const auto b = static_cast<unsigned char>(s[i]);
    // The byte that does not fit is left for the next call: E2 41 gives U+FFFD of length 1, then
    // "A".
    if (!in(b, lo, hi)) return {replacement, i};
    lo = 0x80;
    hi = 0xBF;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    c = (c << 6) | (b & 0x3F);
  }
  return {c, i};
}

// Limits the conjunct rule to these six scripts; for other scripts the segmenter's boundaries
// stand.
bool indic_conjunct_script(char32_t c) {
  UErrorCode status = U_ZERO_ERROR;
  switch (uscript_getScript(static_cast<UChar32>(c), &status)) {
    case USCRIPT_DEVANAGARI:
    case USCRIPT_BENGALI:
    case USCRIPT_GUJARATI:
    case USCRIPT_ORIYA:
    case USCRIPT_TELUGU:
    case USCRIPT_MALAYALAM: return true;
    default: return false;
  }
}

int syllabic_category(char32_t c) {
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_INDIC_SYLLABIC_CATEGORY);
}

bool conjunct_linker(char32_t c) { return syllabic_category(c) == U_INSC_VIRAMA && indic_conjunct_script(c); }

bool conjunct_consonant(char32_t c) { return syllabic_category(c) == U_INSC_CONSONANT && indic_conjunct_script(c); }

bool conjunct_extend(char32_t c) {
  // The zero width joiner has combining class 0, so the test below would miss it.
  if (c == 0x200D) return true;
  const auto u = static_cast<UChar32>(c);
  return u_getIntPropertyValue(u, UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_EXTEND && u_getCombiningClass(u) != 0 &&
         !conjunct_linker(c);
}

// A consonant, then extenders and linkers holding at least one linker, then a consonant: one
// cluster (the conjunct rule, which the segmenter's tables may predate). `chars` ends right before
// the boundary in question, `next` is the character right after it.
bool inside_conjunct(const std::vector<char32_t>& chars, std::size_t end, char32_t next) {
  if (!conjunct_consonant(next)) return false;
  bool linker = false;
  std::size_t j = end;
  // Walks back over linkers and extenders to the character before them. For U+0915 U+094D with
  // `next` U+0937, `end` is 2: the linker is noted, the walk stops at `j` 1, and `chars[0]` is a
  // consonant, so the boundary is inside a conjunct.
  while (j > 0) {
    const char32_t c = chars[j - 1];
    if (conjunct_linker(c)) {
      linker = true;
    } else if (!conjunct_extend(c)) {
      break;
    }
    --j;
  }
  // `j` is 0 when the run reaches the start of the text, where no first consonant exists.
  return linker && j > 0 && conjunct_consonant(chars[j - 1]);
}

// Lets a `unique_ptr` close the text on each way out of `count_graphemes`.
struct UTextCloser {
  void operator()(UText* t) const { utext_close(t); }
};

// Created on a thread's first call and owned by that thread, so callers must not delete it or hand
// it to another thread. If creation fails, null is kept and returned on later calls too.
icu::BreakIterator* thread_segmenter() {
  thread_local std::unique_ptr<icu::BreakIterator> segmenter = [] {
    UErrorCode status = U_ZERO_ERROR;
    // The root locale keeps the count independent of the user's language settings.
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) it.reset();
    return it;
  }();
  return segmenter.get();
}

}  // namespace

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  // Each character takes at least one byte, so the byte count is enough room.
  out.reserve(text.size());
  while (!text.empty()) {
    const Decoded d = decode_one(text);
    out.push_back(d.c);
    text.remove_prefix(d.length);
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  // Done before the length is chosen, so a surrogate or too large value is written as the three
  // bytes of U+FFFD.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = replacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode_utf8(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) append_utf8(out, c);
  return out;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

bool is_control(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR; }

// The result is a view into the caller's characters and must not outlive them.
std::u32string_view trim_white_space(std::u32string_view chars) {
  while (!chars.empty() && is_white_space(chars.front())) chars.remove_prefix(1);
  while (!chars.empty() && is_white_space(chars.back())) chars.remove_suffix(1);
  return chars;
}

bool is_bidi_control(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

bool is_direction_mark(char32_t c) { return c == 0x200E || c == 0x200F; }

// The ranges include the direction marks and the isolates U+2066..U+2069, but not the embeddings
// and overrides U+202A..U+202E, which `is_bidi_control` covers.
bool is_invisible(char32_t c) {
  switch (c) {
    case 0x00AD:
    case 0x034F:
    case 0x061C:
    case 0x115F:
    case 0x1160:
    case 0x17B4:
    case 0x17B5:
    case 0x3164:
    case 0xFEFF:
    case 0xFFA0: return true;
    default:
      return (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x2060 && c <= 0x206F) ||
             (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0000 && c <= 0xE0FFF);
  }
}

bool is_grapheme_extend(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND) != 0; }

bool is_unprintable(char32_t c) {
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR: return true;
    // A no-break space, U+00A0, therefore counts as unprintable.
    case U_SPACE_SEPARATOR: return c != U' ';
    default: return false;
  }
}

std::size_t count_graphemes(std::string_view text) {
  if (text.empty()) return 0;
  // The segmenter indexes with 32-bit offsets; the texts segmented here are a few bytes long.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    // The largest value stands for "too long", so it exceeds any smaller limit a caller compares
    // it with.
    return std::numeric_limits<std::size_t>::max();
  }
  // Character starts (byte offsets) and characters, as the segmenter sees them.
  std::vector<std::size_t> starts;
  std::vector<char32_t> chars;
  for (std::size_t at = 0; at < text.size();) {
    const Decoded d = decode_one(text.substr(at));
    // Offsets are added in rising order, which the binary search below relies on.
    starts.push_back(at);
    chars.push_back(d.c);
    at += d.length;
  }
  icu::BreakIterator* segmenter = thread_segmenter();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, UTextCloser> utext(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
  // Without a working segmenter each character counts as one cluster, which may overstate the
  // number.
  if (segmenter == nullptr || U_FAILURE(status)) return chars.size();
  // The segmenter is reused by later calls on this thread, so it must be pointed at the new text
  // before it is moved.
  segmenter->setText(utext.get(), status);
  if (U_FAILURE(status)) return chars.size();

  std::size_t clusters = 0;
  // The boundary at offset 0 is not counted; each later one closes a cluster, so "abc" has
  // boundaries 1, 2 and 3 and gives 3.
  segmenter->first();
  for (int32_t b = segmenter->next(); b != icu::BreakIterator::DONE; b = segmenter->next()) {
    const auto at = static_cast<std::size_t>(b);
    // The boundary at the end of the text has no character after it and always counts.
    if (at < text.size()) {
      const auto it = std::lower_bound(starts.begin(), starts.end(), at);
      if (it != starts.end() && *it == at) {
        const auto index = static_cast<std::size_t>(it - starts.begin());
        // Skipping the boundary joins both sides. For U+0915 U+094D U+0937 the starts are 0, 3 and
        // 6; a boundary reported at 6 is dropped and the one at 9 counts, giving 1.
        if (inside_conjunct(chars, index, chars[index])) continue;
      }
    }
    ++clusters;
  }
  return clusters;
}

}  // namespace dovrin::proto::unicode
