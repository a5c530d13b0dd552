// The reader of the meters a page asks the shell to draw: what it takes, and what it refuses and why.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/meters/records/place.h"
#include "tests/support/replaced.h"

namespace {

using namespace dovrin::desktop::meters;

// The clip is lower than the box (100 against 210), so a reader that took one for the other would
// fail the check of `clip.h`. Many refusals below replace an exact piece of this text, so a new
// spelling or spacing here has to be carried into them.
constexpr std::string_view kRing =
    R"({"id":1,"kind":"ring","user":7,"box":{"x":10,"y":20,"w":210,"h":210},"clip":{"x":10,"y":20,"w":210,"h":100},)"
    R"("live":[0.17,0.83,0.4],"size":128,"radius":35.84})";
// Without a `user` the field reads as an empty optional. The id differs from the ring's so that
// both fit in one list; the duplicate case sets it to 1 to make them clash.
constexpr std::string_view kMic =
    R"({"id":2,"kind":"mic","box":{"x":500,"y":700,"w":80,"h":80},"clip":{"x":500,"y":700,"w":80,"h":80},)"
    R"("live":[0,1,0],"track":[0.15,0.15,0.15],"text":[1,1,1],"size":58,"quiet":true})";

// Items are copied into the result during the call, so strings made in the argument list may be
// passed. No items give `[]`.
std::string list(std::initializer_list<std::string_view> items) {
  std::string out = "[";
  // A length above 1 means an item already follows the bracket: `a` and `b` make `[a`, then
  // `[a,b`.
  for (auto item : items) out += (out.size() > 1 ? "," : "") + std::string(item);
  return out + "]";
}

using dovrin::test::replaced;

TEST(MeterPlaces, EachKindReadsWithWhatItDrawsBy) {
  // Three meters are objects with named fields; the halo is an array whose values count by
  // position, with null for no user. The bars carry an unknown key, `other`, which is passed over
  // rather than refused.
  auto meters =
      decode_meters(list({replaced(kRing, R"("radius":35.84)",
                                   R"("radius":35.84,"covers":[{"box":[18,190,90,26],"radius":4},{"box":[0,0,5,5]}])"),
                          kMic,
                          R"({"id":3,"kind":"bars","user":7,"box":{"x":0,"y":0,"w":13,"h":16},)"
                          R"("clip":{"x":0,"y":0,"w":13,"h":16},"live":[0,1,0],"bars":3,"other":[1]})",
                          R"([4,"halo",null,[16,231,23,24],[16,231,23,24],[0,1,0],[],[],0,0,0,false,true,0,)"
                          R"({"box":[20,235,15,15],"w":2,"h":1,"alpha":[0,255]}])"}));
  ASSERT_TRUE(meters) << meters.error().text();
  ASSERT_EQ(meters->size(), 4u);
  const Place& ring = (*meters)[0];
  EXPECT_EQ(ring.kind, Kind::Ring);
  EXPECT_EQ(ring.user, 7u);
  EXPECT_EQ(ring.clip.h, 100);
  EXPECT_EQ(ring.radius, 35.84);
  // The second cover names no radius and reads as 0.
  EXPECT_EQ(ring.covers, (std::vector<Cover>{{{18, 190, 90, 26}, 4}, {{0, 0, 5, 5}, 0}}));
  EXPECT_TRUE((*meters)[1].covers.empty());
  const Place& mic = (*meters)[1];
  EXPECT_EQ(mic.kind, Kind::Mic);
  EXPECT_FALSE(mic.user.has_value());  // the window's own microphone
  EXPECT_TRUE(mic.quiet);
  EXPECT_EQ(mic.track, (std::vector<double>{0.15, 0.15, 0.15}));
  EXPECT_EQ((*meters)[2].bars, 3u);
  EXPECT_EQ((*meters)[3].kind, Kind::Halo);
  EXPECT_TRUE((*meters)[3].pulsing);
  ASSERT_TRUE((*meters)[3].hole);
  EXPECT_EQ((*meters)[3].hole->alpha, (std::vector<std::uint8_t>{0, 255}));
  // Written back and read again, the same set.
  auto again = decode_meters(meters_json(*meters));
  ASSERT_TRUE(again) << meters_json(*meters);
  // Whole places are compared, so a value lost or changed on the way shows even if no line above
  // looks at it.
  EXPECT_EQ(*again, *meters);
  auto none = decode_meters("[]");
  // An empty list is a valid set with no meters, not an error.
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// One bad meter refuses the complete set: in the last case a good ring comes first and still
// nothing is returned. Messages are compared in full, including the meter id they name.
TEST(MeterPlaces, RefusedSetsSayWhy) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Several values sit at or just past a limit: 17 bars against 16, a fade of exactly 1, nine
  // covers against 8, an alpha of 256 for a u8. A ring turned into bars without a `bars` field
  // gets the same words as 17 bars, so a missing count is out of range too. The 2 x 2 hole needs
  // four coverages and gets three.
  const std::vector<Case> cases{
      {"{}", "invalid type: map, expected a sequence"},
      {list({replaced(kRing, R"("kind":"ring")", R"("kind":"dial")")}),
       "unknown variant `dial`, expected one of `ring`, `bars`, `mic`, `halo`"},
      {list({replaced(kRing, R"("id":1,)", R"("id":1,"id":2,)")}), "duplicate field `id`"},
      {list({replaced(kRing, R"("id":1,)", "")}), "missing field `id`"},
      {list({replaced(kRing, R"("user":7)", R"("user":-7)")}), "invalid value: integer `-7`, expected u32"},
      {list({replaced(kRing, "[0.17,0.83,0.4]", "[0.17,0.83]")}),
       "invalid value: `live` of meter 1, expected three sRGB components from 0 to 1"},
      {list({replaced(kRing, "[0.17,0.83,0.4]", "[0.17,0.83,1.5]")}),
       "invalid value: `live` of meter 1, expected three sRGB components from 0 to 1"},
      {list({replaced(kRing, R"("size":128)", R"("size":0)")}),
       "invalid value: `size` of meter 1, expected a positive side"},
      {list({replaced(kRing, R"("radius":35.84)", R"("radius":-1)")}),
       "invalid value: `radius` of meter 1, expected a radius of 0 or more"},
      {list({replaced(kMic, R"("track":[0.15,0.15,0.15],)", "")}),
       "invalid value: `track` of meter 2, expected three sRGB components from 0 to 1"},
      {list({replaced(kMic, R"("text":[1,1,1],)", R"("text":null,)")}), "invalid type: null, expected a sequence"},
      {list({replaced(replaced(kRing, R"("kind":"ring")", R"("kind":"bars")"), R"("size":128)", R"("bars":17)")}),
       "invalid value: `bars` of meter 1, expected from 1 to 16 bars"},
      {list({replaced(kRing, R"("kind":"ring")", R"("kind":"bars")")}),
       "invalid value: `bars` of meter 1, expected from 1 to 16 bars"},
      {list({replaced(kRing, R"("size":128)", R"("size":128,"fade":1)")}),
       "invalid value: `fade` of meter 1, expected a share from 0 to less than 1"},
      {list({replaced(kRing, R"("size":128)", R"("size":128,"hole":{"box":[0,0,2,2],"w":2,"h":2,"alpha":[0,1,2]})")}),
       "invalid value: `hole` of meter 1, expected a box of some size and w x h coverages, 1 to 256 pixels a side"},
      {list({replaced(kRing, R"("size":128)", R"("size":128,"hole":{"box":[0,0,0,2],"w":1,"h":1,"alpha":[9]})")}),
       "invalid value: `hole` of meter 1, expected a box of some size and w x h coverages, 1 to 256 pixels a side"},
      {list({replaced(kRing, R"("size":128)", R"("size":128,"hole":{"box":[0,0,2,2],"w":1,"h":1,"alpha":[256]})")}),
       "invalid value: integer `256`, expected u8"},
      {list({replaced(kRing, R"("size":128)", R"("size":128,"covers":[{"box":[0,0,0,4]}])")}),
       "invalid value: `covers` of meter 1, expected at most 8 boxes of some size with radii of 0 or more"},
      {list({replaced(kRing, R"("size":128)", R"("size":128,"covers":[{"box":[0,0,4,4],"radius":-2}])")}),
       "invalid value: `covers` of meter 1, expected at most 8 boxes of some size with radii of 0 or more"},
      {list({replaced(kRing, R"("size":128)",
                      R"("size":128,"covers":[[[0,0,1,1]],[[0,0,1,1]],[[0,0,1,1]],[[0,0,1,1]],[[0,0,1,1]],)"
                      R"([[0,0,1,1]],[[0,0,1,1]],[[0,0,1,1]],[[0,0,1,1]]])")}),
       "invalid value: `covers` of meter 1, expected at most 8 boxes of some size with radii of 0 or more"},
      {list({kRing, replaced(kMic, R"("id":2)", R"("id":1)")}),
       "invalid value: meter id 1 given twice, expected unique ids"},
  };
  for (const auto& c : cases) {
    auto meters = decode_meters(c.text);
    // Ends the test at the first text that is accepted, because `error()` may only be asked for
    // when there is no value.
    ASSERT_FALSE(meters) << c.text;
    EXPECT_EQ(meters.error().text(), c.error) << c.text;
  }
}

}  // namespace
