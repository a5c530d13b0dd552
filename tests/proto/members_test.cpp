// The member tables beyond the control lines: floats, signed numbers, maps, sets, string and externally
// tagged enumerations, `always` members and whole documents with positioned errors.

#include "proto/members.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace dovrin::proto::members {
namespace {

enum class Speed : std::uint8_t { Slow, Normal, Fast };

struct Limit {
  std::uint32_t count = 0;
  bool operator==(const Limit&) const = default;
};

// One of three states, held in the variant. A default Mode is Off, because a variant starts out
// with its first alternative; reordering the alternatives would change what a document without
// "mode" decodes to.
struct Mode {
  struct Off {
    bool operator==(const Off&) const = default;
  };
  struct Until {
    std::uint64_t unix_secs = 0;
    bool operator==(const Until&) const = default;
  };
  struct Capped {
    Limit limit;
    bool operator==(const Capped&) const = default;
  };
  std::variant<Off, Until, Capped> value;
  bool operator==(const Mode&) const = default;
};

// The initialisers are part of the format: a member missing from the document keeps the value
// given here, except id, which must be present. The 0.6 of volume is also what gets written when
// the number is not finite.
struct Prefs {
  std::uint32_t id = 0;
  std::string title = "untitled";
  std::int32_t level = -1;
  float volume = 0.6f;
  std::optional<std::string> device;
  std::map<std::string, float> gains;
  std::set<std::string> tags;
  std::vector<double> history;
  Speed speed = Speed::Normal;
  Mode mode;
  bool operator==(const Prefs&) const = default;
};

}  // namespace

// A specialisation cannot stand in the unnamed namespace, only where its template may be declared,
// so that namespace is closed here and opened again after the tables.
template <>
struct StringEnum<Speed> {
  // The names follow the order of the enumerators: Fast has the value 2 and is written as
  // names[2], "fast". Reordering one list without the other would change the meaning of stored
  // documents.
  static constexpr std::array<std::string_view, 3> names{"slow", "normal", "fast"};
};

template <>
struct Table<Limit> {
  static constexpr std::string_view name = "Limit";
  static constexpr std::string_view expecting = "struct Limit";
  static constexpr auto fields = std::tuple{required("count", &Limit::count)};
};

template <>
struct Tagged<Mode> {
  static constexpr auto variant = &Mode::value;
  // The cases stand in the order of the variant's alternatives; keep the two lists in step. A
  // value case puts its member directly under the tag, so Until{5} is written {"until":5}, with no
  // "unix_secs" in between.
  static constexpr auto cases = std::tuple{
      unit_case("off", "unit variant Mode::off"),
      value_case("until", &Mode::Until::unix_secs, "struct variant Mode::Until"),
      value_case("capped", &Mode::Capped::limit, "struct variant Mode::Capped"),
  };
};

template <>
struct Table<Prefs> {
  static constexpr std::string_view name = "Prefs";
  static constexpr std::string_view expecting = "struct Prefs";
  // The order here is the order of writing and rendering. A missing required member is an error,
  // while a missing always member keeps its default; when written, an always member appears even
  // if empty, as "device":null does. Map values have no initialiser in the record to fall back on,
  // so gains names its own substitute, 1.0.
  static constexpr auto fields = std::tuple{
      required("id", &Prefs::id),       always("title", &Prefs::title),
      always("level", &Prefs::level),   always("volume", &Prefs::volume),
      always("device", &Prefs::device), always("gains", &Prefs::gains).non_finite_as(1.0),
      always("tags", &Prefs::tags),     always("history", &Prefs::history),
      always("speed", &Prefs::speed),   always("mode", &Prefs::mode),
  };
};

namespace {

// Gains and tags are given out of order on purpose: map and set sort them, which makes the written
// text predictable. The title mixes a two-byte character with quotes that need escaping.
Prefs sample() {
  Prefs p;
  p.id = 7;
  p.title = "Zo\xC3\xAB \"Z\"";
  p.level = -40;
  p.volume = 0.1f;
  p.gains = {{"bob", 1.5f}, {"Alice", 0.25f}};
  p.tags = {"zed", "amy"};
  p.history = {0.5, 2.0};
  p.speed = Speed::Fast;
  p.mode.value = Mode::Until{1700000000};
  return p;
}

TEST(MemberDocument, PrettyAndCompactLayoutsReadBack) {
  const std::string pretty =
      "{\n"
      "  \"id\": 7,\n"
      "  \"title\": \"Zo\xC3\xAB \\\"Z\\\"\",\n"
      "  \"level\": -40,\n"
      "  \"volume\": 0.1,\n"
      "  \"device\": null,\n"
      "  \"gains\": {\n"
      "    \"Alice\": 0.25,\n"
      "    \"bob\": 1.5\n"
      "  },\n"
      "  \"tags\": [\n"
      "    \"amy\",\n"
      "    \"zed\"\n"
      "  ],\n"
      "  \"history\": [\n"
      "    0.5,\n"
      "    2.0\n"
      "  ],\n"
      "  \"speed\": \"fast\",\n"
      "  \"mode\": {\n"
      "    \"until\": 1700000000\n"
      "  }\n"
      "}";
  // Numbers keep their kind in text: the float 0.1f is written 0.1, without the digits a widening
  // to double would add, and the double 2.0 keeps its ".0".
  EXPECT_EQ(encode_document(sample(), json::Layout::Pretty), pretty);
  EXPECT_EQ(encode_document(sample()),
            R"({"id":7,"title":"Zoë \"Z\"","level":-40,"volume":0.1,"device":null,"gains":{"Alice":0.25,"bob":1.5},)"
            R"("tags":["amy","zed"],"history":[0.5,2.0],"speed":"fast","mode":{"until":1700000000}})");
  for (const auto& text : {pretty, encode_document(sample())}) {
    auto back = decode_document<Prefs>(text);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, sample());
  }

  Prefs other = sample();
  other.mode.value = Mode::Capped{Limit{3}};
  other.device = "USB";
  EXPECT_NE(encode_document(other).find(R"("device":"USB",)"), std::string::npos);
  EXPECT_NE(encode_document(other).find(R"("mode":{"capped":{"count":3}})"), std::string::npos);
  EXPECT_EQ(*decode_document<Prefs>(encode_document(other)), other);
  other.mode.value = Mode::Off{};
  EXPECT_NE(encode_document(other).find(R"("mode":"off")"), std::string::npos);
  // Rendering is a separate format from JSON: a case with a value reads until(1700000000) and an
  // absent optional reads None, where the document has an object and null.
  EXPECT_EQ(render(other.mode), "off");
  EXPECT_EQ(render(sample().mode), "until(1700000000)");
  EXPECT_EQ(render(sample()),
            "Prefs { id: 7, title: \"Zo\xC3\xAB \\\"Z\\\"\", level: -40, volume: 0.1, device: None, "
            "gains: {\"Alice\": 0.25, \"bob\": 1.5}, tags: {\"amy\", \"zed\"}, history: [0.5, 2.0], speed: fast, "
            "mode: until(1700000000) }");
}

TEST(MemberDocument, MissingMembersKeepTheRecordsDefaultsAndUnknownOnesAreSkipped) {
  // A repeated key inside a map is accepted, but a repeated member of the record itself is
  // refused, as the "duplicate field" row further down shows. The volume 3 has no fraction and is
  // still read as a float.
  auto read = decode_document<Prefs>(R"({"id": 1, "later": {"deep": [1, {"x": null}]}, "gains": {"a": 1, "a": 2}, )"
                                     R"("tags": ["b", "a", "b"], "volume": 3})");
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->title, "untitled");
  EXPECT_EQ(read->level, -1);
  EXPECT_EQ(read->speed, Speed::Normal);
  EXPECT_EQ(read->volume, 3.0f);
  EXPECT_EQ(read->gains, (std::map<std::string, float>{{"a", 2.0f}}));  // the last of a name wins
  EXPECT_EQ(read->tags, (std::set<std::string>{"a", "b"}));
}

TEST(MemberDocument, FloatsThatJsonCannotHoldAreWrittenAsDefaults) {
  Prefs p = sample();
  p.volume = std::numeric_limits<float>::infinity();
  p.gains = {{"x", std::nanf("")}};
  p.history = {std::numeric_limits<double>::quiet_NaN()};
  const std::string text = encode_document(p);
  // Three sources for the substitute: volume takes the record's 0.6, the gain takes 1.0 from
  // non_finite_as, and a list element, which has neither, becomes null.
  EXPECT_NE(text.find(R"("volume":0.6,"device":null,"gains":{"x":1.0},"tags":["amy","zed"],"history":[null])"),
            std::string::npos)
      << text;
}

TEST(MemberDocument, FloatsReadAnyNumberRoundedToSinglePrecision) {
  struct Case {
    std::string_view number;
    float value;
  };
  const float largest = std::numeric_limits<float>::max();
  const float inf = std::numeric_limits<float>::infinity();
  // The interesting edge lies halfway between the largest float and 2^128, at about
  // 3.4028235678e38. 3.40282356e38 is below it and rounds down to the largest float; the halfway
  // value itself goes to infinity. Overflow is no error here, and 1e-50 quietly becomes 0.
  for (const Case& c :
       {Case{"3", 3.0f}, Case{"0.1", 0.1f}, Case{"-1e1", -10.0f}, Case{"1e-50", 0.0f}, Case{"3.4028235e38", largest},
        Case{"3.40282356e38", largest}, Case{"3.4028235677973366e38", inf}, Case{"-1e39", -inf},
        Case{"18446744073709551615", 1.8446744e19f}}) {
    auto read = decode_document<Prefs>(R"({"id": 1, "volume": )" + std::string(c.number) + "}");
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->volume, c.value) << c.number;
  }
}

TEST(MemberDocument, ErrorsNameTheProblemWithItsPlace) {
  struct Case {
    std::string text;
    std::string error;
  };
  // A bad member value is placed at the column just before it: in the first "speed" row the value
  // starts at column 20 and the error says 19. Faults deeper inside, like the 3 in tags, still
  // point at the start of the whole member. "Invalid type" means the wrong kind of JSON value;
  // "invalid value" means the right kind with unusable content, such as -5 for a u64 or
  // 2147483648, one more than an i32 holds.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {" [1]", "invalid type: sequence, expected struct Prefs at line 1 column 2"},
      {R"({"id": 1, "speed": "Fast"})",
       "unknown variant `Fast`, expected one of `slow`, `normal`, `fast` at line 1 column 19"},
      {R"({"id": 1, "speed": {"fast": null}})", "invalid type: map, expected a string at line 1 column 19"},
      {R"({"id": 1, "mode": "until"})",
       "invalid type: unit variant, expected struct variant Mode::Until at line 1 column 18"},
      {R"({"id": 1, "mode": {"off": 1}})", "invalid type: map, expected unit variant Mode::off at line 1 column 18"},
      {R"({"id": 1, "mode": {"until": 1, "x": 2}})",
       "invalid value: map, expected map with a single key at line 1 column 18"},
      {R"({"id": 1, "mode": 5})", "invalid type: integer `5`, expected string or map at line 1 column 18"},
      {R"({"id": 1, "mode": {"later": 5}})",
       "unknown variant `later`, expected one of `off`, `until`, `capped` at line 1 column 18"},
      {R"({"id": 1, "mode": {"until": -5}})", "invalid value: integer `-5`, expected u64 at line 1 column 18"},
      {R"({"id": 1, "mode": {"capped": {}}})", "missing field `count` at line 1 column 18"},
      {R"({"id": 1, "level": 2147483648})", "invalid value: integer `2147483648`, expected i32 at line 1 column 19"},
      {R"({"id": 1, "level": -2147483649})", "invalid value: integer `-2147483649`, expected i32 at line 1 column 19"},
      {R"({"id": 1, "level": 1.5})", "invalid type: floating point `1.5`, expected i32 at line 1 column 19"},
      {R"({"id": 1, "gains": []})", "invalid type: sequence, expected a map at line 1 column 19"},
      {R"({"id": 1, "gains": {"a": "1"}})", "invalid type: string \"1\", expected f32 at line 1 column 19"},
      {R"({"id": 1, "tags": {}})", "invalid type: map, expected a sequence at line 1 column 18"},
      {R"({"id": 1, "tags": ["a", 3]})", "invalid type: integer `3`, expected a string at line 1 column 18"},
      {R"({"id": 1, "history": [true]})", "invalid type: boolean `true`, expected f64 at line 1 column 21"},
      {"{\"id\": 1,\n  \"volume\": null}", "invalid type: null, expected f32 at line 2 column 12"},
      {R"({"id": 1, "id": 2})", "duplicate field `id` at line 1 column 14"},
      {R"({"title": "x"})", "missing field `id` at line 1 column 14"},
      {R"({"id": 1} x)", "trailing characters at line 1 column 11"},
      {R"({"id": 1,})", "trailing comma at line 1 column 10"},
  };
  for (const auto& c : cases) {
    auto read = decode_document<Prefs>(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().text(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace dovrin::proto::members
