/*
 * Runs tables of inputs through sniff_image and clean_file_name and compares the results with the
 * expected ones. An empty optional stands for bytes of no recognised type, or for a name with
 * nothing usable left. EXPECT_EQ lets a loop go on after a mismatch, so the text streamed after it
 * has to tell which row failed.
 */
#include "proto/transfer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace dovrin::proto::transfer {
namespace {

// n counts pieces, not bytes: 126 copies of a four-byte character make 504 bytes, which lets the
// length table tell characters from bytes.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(SniffImage, Table) {
  const std::string png("\x89PNG\r\n\x1a\n", 8);
  // The four bytes after RIFF may hold anything, but WEBP must follow at offset 8, so a match
  // needs twelve bytes. The zero-filled row gives its length because the string would otherwise
  // end at the first NUL.
  const std::vector<std::pair<std::string, std::optional<std::string_view>>> cases = {
      {png, "image/png"},
      {png + "rest of the file", "image/png"},
      {png.substr(0, 7), std::nullopt},
      {"\xff\xd8\xff", "image/jpeg"},
      {"\xff\xd8\xff\xe0\x00\x10JFIF", "image/jpeg"},
      {"\xff\xd8", std::nullopt},
      {std::string("RIFF\0\0\0\0WEBP", 12), "image/webp"},
      {"RIFF\xff\xff\xff\xffWEBPVP8 ", "image/webp"},
      {"RIFFabcdWAVE", std::nullopt},
      {"RIFFabcdWEB", std::nullopt},  // 11 bytes
      {"GIF89a\x01\x00\x01\x00\x00\x00", std::nullopt},
      {"", std::nullopt},
      {"\x89PNG\r\n\x1a\x0b", std::nullopt},
  };
  for (const auto& [bytes, type] : cases) EXPECT_EQ(sniff_image(bytes), type) << bytes.size();
  // The fourth byte differs from the 0xE0 in the table, yet the type is the same.
  const std::byte raw[] = {std::byte{0xFF}, std::byte{0xD8}, std::byte{0xFF}, std::byte{0xDB}};
  EXPECT_EQ(sniff_image(std::span<const std::byte>(raw)), "image/jpeg");
}

struct NameCase {
  std::string name;
  std::string in;
  std::optional<std::string> out;
};

TEST(CleanFileName, Table) {
  // The rows fit this order: cut after the last separator, remove unwanted characters, trim white
  // space, strip leading dots, trim again. So ". .x" loses a dot, then the space, and ends as
  // ".x", while ". .." comes down to ".." and is refused. Split literals keep the letter b out of
  // the hex escape before it.
  const std::vector<NameCase> cases = {
      {"plain", "report.pdf", "report.pdf"},
      {"parent folders", "../../x.txt", "x.txt"},
      {"backslashes", "a\\b\\c.pdf", "c.pdf"},
      {"mixed separators", "a/b\\c/d.txt", "d.txt"},
      {"absolute path", "/etc/passwd", "passwd"},
      {"ends in a slash", "dir/", std::nullopt},
      {"ends in a backslash", "dir\\", std::nullopt},
      {"only dots after the separator", "x/..", std::nullopt},
      {"colon", "a:b.txt", "ab.txt"},
      {"drive letter", "C:evil.txt", "Cevil.txt"},
      {"tab removed", "a\tb", "ab"},
      {"NUL removed", std::string("a\0b.txt", 7), "ab.txt"},
      {"C1 control removed",
       "a\xc2\x85"
       "b",
       "ab"},
      {"hidden file", "  .profile ", "profile"},
      {"only dots", "....", std::nullopt},
      {"dot", ".", std::nullopt},
      {"dot dot", "..", std::nullopt},
      // The dots a second trim uncovers stay: ". .x" keeps ".x".
      {"dot space dot x", ". .x", ".x"},
      {"dot space dot", ". .", std::nullopt},
      {"dot space dot dot", ". ..", std::nullopt},
      {"dot space dot dot dot", ". ...", "..."},
      {"no-break spaces trimmed", "\u00a0a.txt\u00a0", "a.txt"},
      {"zero width space stays", "\u200ba.txt", "\u200ba.txt"},
      {"right-to-left override removed", "invoice\u202efdp.exe", "invoicefdp.exe"},
      {"every embedding, override and isolate removed",
       "\u202aa\u202bb\u202cc\u202dd\u202ee\u2066f\u2067g\u2068h\u2069.txt", "abcdefgh.txt"},
      {"marks beside the ranges stay", "\u200fa\u2029b\u206a.txt", "\u200fa\u2029b\u206a.txt"},
      {"inner spaces stay", "my  file .txt", "my  file .txt"},
      {"trailing dots stay", "name...", "name..."},
      {"empty", "", std::nullopt},
      {"only whitespace", " \t\u3000", std::nullopt},
      {"separator inside a control run",
       "a\x01/\x02"
       "b",
       "b"},
      {"ill-formed UTF-8", "\xff.txt", "\ufffd.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_file_name(c.in), c.out) << c.name;
}

TEST(CleanFileName, ShortensLongNamesKeepingShortExtensions) {
  // The limit is 120 characters, and an extension of 1 to 10 characters survives the cut: 126 n
  // and ".pdf" become 116 n plus 4. A longer extension is cut like ordinary text. Dots left at the
  // end of the shortened stem are dropped, so a result can be shorter than 120.
  const std::vector<NameCase> cases = {
      {"120 characters", repeat("n", 120), repeat("n", 120)},
      {"121 characters, no dot", repeat("n", 121), repeat("n", 120)},
      {"130 characters ending in .pdf", repeat("n", 126) + ".pdf", repeat("n", 116) + ".pdf"},
      {"extension of 10", repeat("n", 130) + "." + repeat("e", 10), repeat("n", 109) + "." + repeat("e", 10)},
      {"extension of 11", repeat("n", 130) + "." + repeat("e", 11), repeat("n", 120)},
      {"ends in a dot", repeat("n", 130) + ".", repeat("n", 120)},
      {"dots at the cut are dropped", repeat("n", 111) + "....." + repeat("m", 20) + ".pdf", repeat("n", 111) + ".pdf"},
      {"dot only in the extension part", repeat("n", 119) + "x.tar.gz", repeat("n", 117) + ".gz"},
      {"four-byte characters count as one", repeat("\U0001F600", 126) + ".pdf", repeat("\U0001F600", 116) + ".pdf"},
      {"121 four-byte characters", repeat("\U0001F600", 121), repeat("\U0001F600", 120)},
      {"cut piece is all dots", "x" + repeat(".", 130) + "pdf", "x.pdf"},
      {"whitespace at the cut stays", repeat("n", 119) + " " + repeat("n", 5), repeat("n", 119) + " "},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_file_name(c.in), c.out) << c.name;
}

}  // namespace
}  // namespace dovrin::proto::transfer
