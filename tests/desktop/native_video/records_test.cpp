// The layout reader and note writer of camera tiles drawn under the page, and the avcC reader.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/native_video/records/avcc.h"
#include "desktop/native_video/records/layout.h"
#include "tests/support/replaced.h"

namespace {

using namespace dovrin::desktop::native_video;

// The cases below edit this text by matching exact pieces such as "radius":8, so a change of
// spacing, order or numbers here must be carried into those edits and into the expected texts.
constexpr std::string_view kPlace =
    R"({"user":7,"rect":{"x":100,"y":100,"w":320,"h":180},"clip":{"x":100,"y":100,"w":320,"h":180},)"
    R"("radius":8,"fit":"cover","mirror":false,"z":1})";

// Leaves out "bg" and "remove", so each use also relies on the reader filling those in.
std::string with_place(std::string_view place) { return R"({"place":[)" + std::string(place) + "]}"; }

using dovrin::test::replaced;

// Each text is decoded and written back, and the result is compared with one canonical text.
// Different spellings of the same layout must therefore end in identical output, with defaults
// filled in and members in a fixed order.
TEST(NativeVideoLayout, AcceptedFormsReadAsTheirRecords) {
  struct Case {
    std::string text;
    std::string written;
  };
  // Missing members, a null "bg" and an empty array all come out as this text.
  const std::string empty = R"({"bg":null,"place":[],"remove":[]})";
  // Coordinates, radius and z are written as floating point, so an input of 100 comes back as
  // 100.0, while the user id stays an integer.
  const std::string seven =
      R"({"bg":null,"place":[{"user":7,"rect":{"x":100.0,"y":100.0,"w":320.0,"h":180.0},)"
      R"("clip":{"x":100.0,"y":100.0,"w":320.0,"h":180.0},"radius":8.0,"fit":"cover","mirror":false,"z":1.0}],)"
      R"("remove":[]})";
  // The "remove" case holds both ends of the u32 range, 0 and 4294967295. In the exponent case
  // 1.8e2 is 180, and the added "d" must leave no trace in the output.
  const std::vector<Case> cases{
      {"{}", empty},
      {R"({"place":[],"remove":[]})", empty},
      {R"({"bg":null})", empty},
      {"[]", empty},
      {R"({"bg":[0.5,0,1]})", R"({"bg":[0.5,0.0,1.0],"place":[],"remove":[]})"},
      {R"({"remove":[0,4294967295],"other":{"deep":[1,2]}})", R"({"bg":null,"place":[],"remove":[0,4294967295]})"},
      {with_place(kPlace), seven},
      // numbers written with fractions or exponents read the same; unknown members are skipped
      {with_place(replaced(replaced(kPlace, R"("x":100,)", R"("x":100.0,)"), R"("h":180})", R"("h":1.8e2,"d":1})")),
       seven},
      // the array forms: a Rect of four numbers, a Place of seven values, a Layout of its three members
      {R"([null,[[7,[100,100,320,180],[100,100,320,180],8,"cover",false,1]]])", seven},
      // a fit given as a map with one member whose value is null
      {with_place(replaced(kPlace, R"("cover")", R"({"contain":null})")),
       replaced(seven, R"("cover")", R"("contain")")},
  };
  for (const auto& c : cases) {
    auto layout = decode_layout(c.text);
    // Stops the test here on failure, because the next line dereferences the result.
    ASSERT_TRUE(layout) << c.text << ": " << layout.error().text();
    EXPECT_EQ(layout_json(*layout), c.written) << c.text;
  }
  // The reader does not refuse a negative width. The value -5.25 has an exact binary form, so
  // comparing with plain equality is sound.
  auto negative = decode_layout(with_place(replaced(kPlace, R"("w":320)", R"("w":-5.25)")));
  ASSERT_TRUE(negative);
  EXPECT_EQ(negative->place[0].rect.w, -5.25);
}

// The whole error text is compared, so a change in the reader's wording fails here even when the
// layout is still refused.
TEST(NativeVideoLayout, RefusedLayoutsSayWhy) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Null is refused for the two lists although "bg" accepts it, and 4294967296 is one past the
  // largest u32. A user id written 7.0 is refused, whereas floating point members accept integers.
  // The list is not const because the loop below appends to it.
  std::vector<Case> cases{
      {R"({"place":null})", "invalid type: null, expected a sequence"},
      {R"({"remove":null})", "invalid type: null, expected a sequence"},
      {R"({"remove":[-1]})", "invalid value: integer `-1`, expected u32"},
      {R"({"remove":[4294967296]})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"remove":[7.0]})", "invalid type: floating point `7.0`, expected u32"},
      {R"({"remove":[1],"remove":[2]})", "duplicate field `remove`"},
      {R"({"bg":[1,1]})", "invalid length 2, expected 3 elements in sequence"},
      {R"({"bg":[1,1,1,1]})", "invalid length 4, expected 3 elements in sequence"},
      {R"({"bg":[1,"1",1]})", "invalid type: string \"1\", expected f64"},
      {with_place(replaced(kPlace, R"("user":7)", R"("user":7.0)")),
       "invalid type: floating point `7.0`, expected u32"},
      {with_place(replaced(kPlace, R"("fit":"cover")", R"("fit":"fill")")),
       "unknown variant `fill`, expected `cover` or `contain`"},
      {with_place(replaced(kPlace, R"({"x":100,"y":100,"w":320,"h":180})", "[100,100,320]")),
       "invalid length 3, expected struct Rect with 4 elements"},
      {with_place(replaced(kPlace, R"("radius":8,)", R"("radius":8,"radius":9,)")), "duplicate field `radius`"},
      {with_place(replaced(kPlace, R"("mirror":false)", R"("mirror":0)")),
       "invalid type: integer `0`, expected a boolean"},
      {R"({"place":[[7,[0,0,1,1],[0,0,1,1],0,"cover",false,0,9]]})",
       "invalid length 8, expected 7 elements in sequence"},
      {"7", "invalid type: integer `7`, expected struct Layout"},
  };
  // Every one of the seven members of a Place is required.
  for (std::string_view member : {"user", "rect", "clip", "radius", "fit", "mirror", "z"}) {
    // A fresh copy each round keeps the other six members intact, so the error can only name the
    // one taken away.
    std::string place(kPlace);
    const auto at = place.find("\"" + std::string(member) + "\"");
    // Swapping the opening quote for a quote and an underscore turns "user" into "_user". The text
    // stays valid JSON, and the renamed key is skipped as unknown, which leaves the required
    // member missing.
    place.replace(at, 1, "\"_");
    cases.push_back({with_place(place), "missing field `" + std::string(member) + "`"});
  }
  for (const auto& c : cases) {
    auto layout = decode_layout(c.text);
    ASSERT_FALSE(layout) << c.text;
    EXPECT_EQ(layout.error().text(), c.error) << c.text;
  }
}

// The largest u32 must be written unsigned, as 4294967295 and not as -1.
TEST(NativeVideoLayout, NotesAreCompactWithUserThenShown) {
  EXPECT_EQ(note_json({7, true}), R"({"user":7,"shown":true})");
  EXPECT_EQ(note_json({4294967295u, false}), R"({"user":4294967295,"shown":false})");
}

// Takes plain ints and keeps the low eight bits of each, so the records can be written as hex
// literals.
std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

TEST(NativeVideoAvcc, ReadsTheFirstParameterSetsAndRefusesShortOrOddRecords) {
  // version, profile, compatibility, level, 0xFF (4-byte lengths), 0xE1 (one SPS), SPS of 3, one PPS of 2
  const auto good = bytes({1, 0x42, 0xC0, 0x1F, 0xFF, 0xE1, 0, 3, 0x67, 0x42, 0x1F, 1, 0, 2, 0x68, 0xCE});
  auto sets = read_avcc(good);
  ASSERT_TRUE(sets);
  EXPECT_EQ(std::vector<std::uint8_t>(sets->sps.begin(), sets->sps.end()), bytes({0x67, 0x42, 0x1F}));
  EXPECT_EQ(std::vector<std::uint8_t>(sets->pps.begin(), sets->pps.end()), bytes({0x68, 0xCE}));

  auto with_more = good;  // a second PPS after the first is ignored
  // Byte 11 is the PPS count: six header bytes, two of SPS length and three of SPS come before it.
  // The appended 0, 1, 0x68 is the second set's length and its single byte.
  with_more[11] = 2;
  with_more.insert(with_more.end(), {0, 1, 0x68});
  ASSERT_TRUE(read_avcc(with_more));

  auto empty_sets = bytes({1, 0x42, 0xC0, 0x1F, 0xFF, 0xE1, 0, 0, 1, 0, 0});  // zero-length sets are allowed
  ASSERT_TRUE(read_avcc(empty_sets));
  EXPECT_TRUE(read_avcc(empty_sets)->sps.empty());

  // Works on a copy, so each bad record differs from the good one in a single byte.
  const auto edited = [&](std::size_t at, int value) {
    auto copy = good;
    copy[at] = static_cast<std::uint8_t>(value);
    return copy;
  };
  // With the SPS length set to 200, only 8 of the 16 bytes remain after it. With the PPS length
  // set to 3, the record would have to be 17 bytes long. The last entry drops the final PPS byte,
  // leaving one where two are declared.
  const std::vector<std::vector<std::uint8_t>> bad{
      {},
      bytes({1, 0x42, 0xC0, 0x1F, 0xFF}),
      bytes({1, 0x42, 0xC0, 0x1F, 0xFF, 0xE1, 0}),
      edited(4, 0xFD),  // 2-byte NAL lengths
      edited(4, 0xFC),
      edited(5, 0xE0),                                             // no SPS
      edited(11, 0),                                               // no PPS
      edited(7, 200),                                              // SPS longer than the record
      edited(13, 3),                                               // PPS one byte longer than the record
      std::vector<std::uint8_t>(good.begin(), good.begin() + 12),  // ends inside the PPS length
      std::vector<std::uint8_t>(good.begin(), good.begin() + 15),
  };
  for (const auto& record : bad) {
    auto read = read_avcc(record);
    ASSERT_FALSE(read) << record.size();
    // All of these failures share one message, so the record's size printed above helps to tell
    // which one was accepted.
    EXPECT_EQ(read.error(), "bad avcC");
  }
}

}  // namespace
