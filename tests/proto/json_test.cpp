/*
 * Pins down the exact behaviour of the JSON reader and writer and of the quoted debug text. Reader
 * cases fix error messages, positions, number kinds and the handling of duplicate names. Writer
 * cases compare output byte for byte, and several parse it back, so a change on either side can
 * fail them. The streaming writer is also held against the tree writer and the double-precision
 * float path, which must produce the same text.
 */
#include "proto/json.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>

#include "proto/debug_text.h"

namespace dovrin::proto::json {
namespace {

// Turns the result into one comparable string. Text that parses by mistake yields "OK", which then
// shows up as an ordinary mismatch in the table.
std::string parse_error(std::string_view text) {
  auto v = parse(text);
  if (v) return "OK";
  return v.error().text();
}

TEST(JsonReader, SyntaxErrorsCarryTheirTextAndPosition) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"[1,\n2,\n x]", "expected value at line 3 column 2"},
      {"// comment\n1", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

TEST(JsonReader, NestingStopsAt127Levels) {
  const std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse(ok).has_value());
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  // Column 128 is the first bracket beyond the limit, so the error comes at the opening that
  // exceeds it and the closing brackets are not reached.
  EXPECT_EQ(parse_error(deep), "recursion limit exceeded at line 1 column 128");
  // A mix of objects and arrays counts every level; a very deep text does not exhaust the stack.
  std::string mixed;
  // Each round opens two levels, so 64 rounds reach 128. The text is never closed, yet the limit
  // must be reported rather than an unexpected end.
  for (int i = 0; i < 64; ++i) mixed += "{\"a\":[";
  EXPECT_EQ(parse(mixed).error().message, "recursion limit exceeded");
  EXPECT_EQ(parse(std::string(1'000'000, '[')).error().message, "recursion limit exceeded");
}

TEST(JsonReader, NumbersKeepTheirExactKind) {
  struct Case {
    std::string text;
    Kind kind;
    std::string description;
  };
  // The rows sit on the edges of the integer ranges: 2^64-1 is still unsigned and -2^63 still
  // signed, while one step further becomes a float and loses digits. "-0" is a float because an
  // integer cannot keep the sign of zero. Underflow as in 1e-400 gives 0.0, unlike 1e400, which is
  // an error. Descriptions spell floats without an exponent, so 1.5e-7 reads 0.00000015.
  const Case cases[] = {
      {"0", Kind::Unsigned, "integer `0`"},
      {"18446744073709551615", Kind::Unsigned, "integer `18446744073709551615`"},
      {"18446744073709551616", Kind::Float, "floating point `18446744073709552000.0`"},
      {"-1", Kind::Signed, "integer `-1`"},
      {"-9223372036854775808", Kind::Signed, "integer `-9223372036854775808`"},
      {"-9223372036854775809", Kind::Float, "floating point `-9223372036854776000.0`"},
      {"-0", Kind::Float, "floating point `-0.0`"},
      {"1.0", Kind::Float, "floating point `1.0`"},
      {"1.5e-7", Kind::Float, "floating point `0.00000015`"},
      {"1E2", Kind::Float, "floating point `100.0`"},
      {"1e-400", Kind::Float, "floating point `0.0`"},
      {"0.1", Kind::Float, "floating point `0.1`"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error().text();
    EXPECT_EQ(v->kind(), c.kind) << c.text;
    EXPECT_EQ(describe(*v), c.description) << c.text;
  }
  // Checks the stored integer itself: passing through a double would round it up to 2^64.
  EXPECT_EQ(parse("18446744073709551615")->as_unsigned(), 18446744073709551615ull);
}

TEST(JsonReader, StringsDecodeEscapesAndKeepUtf8) {
  auto v = parse(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00\u0000z")");
  ASSERT_TRUE(v);
  // The first 15 bytes are nine single characters, two bytes for the accented letter and four for
  // the emoji, whose two surrogate escapes must join into one code point. The NUL is appended
  // separately and must not end the string.
  EXPECT_EQ(v->as_string(), std::string("a\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80", 15) + std::string(1, '\0') + "z");
  EXPECT_EQ(parse("\"\xe2\x82\xac \xf0\x9f\x98\x80\"")->as_string(), "\xe2\x82\xac \xf0\x9f\x98\x80");
}

TEST(JsonReader, ObjectsKeepOrderAndDuplicates) {
  auto v = parse(R"( {"b":1, "a":[true,false,null], "b":{"c":"d"}} )");
  ASSERT_TRUE(v);
  ASSERT_EQ(v->as_object().size(), 3u);
  EXPECT_EQ(v->as_object()[0].name, "b");
  EXPECT_EQ(v->as_object()[2].name, "b");
  // Lookup returns the first of two equal names, here 1 and not the nested object, although both
  // stay in the list and are written back.
  EXPECT_EQ(v->find("b")->as_unsigned(), 1u);
  EXPECT_EQ(v->find("a")->as_array().size(), 3u);
  EXPECT_EQ(v->find("z"), nullptr);
  EXPECT_EQ(to_string(*v), R"({"b":1,"a":[true,false,null],"b":{"c":"d"}})");
}

TEST(JsonWriter, EscapesOnlyWhatJsonRequires) {
  std::string out;
  // The space after \x01 ends the hex escape, which would otherwise take in the d. The length of
  // 18 covers the literal, and the NUL is added after it. DEL, the slash and UTF-8 bytes must come
  // out unchanged.
  write_string(out, std::string("q\"b\\t\tc\x01 d\x7f\xc3\xa9/\b\f\n\r", 18) + std::string(1, '\0'));
  EXPECT_EQ(out, "\"q\\\"b\\\\t\\tc\\u0001 d\x7f\xc3\xa9/\\b\\f\\n\\r\\u0000\"");
}

// Plain runs are scanned a word at a time: every byte value must be found at every place of texts
// shorter than a word up to longer than two words, including the bytes next to the escaped ones in value (0x1f/0x20, 0x21..0x23,
// 0x5b..0x5d) and those with the high bit set.
TEST(JsonWriter, EscapesEveryByteAtEveryPlace) {
  const auto escaped = [](unsigned char c) -> std::string {
    switch (c) {
      case '"': return "\\\"";
      case '\\': return "\\\\";
      case '\b': return "\\b";
      case '\t': return "\\t";
      case '\n': return "\\n";
      case '\f': return "\\f";
      case '\r': return "\\r";
    }
    if (c < 0x10) return std::string("\\u000") + "0123456789abcdef"[c];
    if (c < 0x20) return std::string("\\u001") + "0123456789abcdef"[c - 0x10];
    return std::string(1, static_cast<char>(c));
  };
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop. Lengths 1 to 19 have 190 positions in total, so 48640 texts are checked.
  for (int c = 0; c < 256; ++c) {
    for (std::size_t length = 1; length <= 19; ++length) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string text(length, 'a');
        text[at] = static_cast<char>(c);
        std::string out;
        write_string(out, text);
        const std::string want = "\"" + std::string(at, 'a') + escaped(static_cast<unsigned char>(c)) +
                                 std::string(length - 1 - at, 'a') + "\"";
        ASSERT_EQ(out, want) << "byte " << c << " at " << at << " of " << length;
      }
    }
  }
}

TEST(JsonWriter, FloatsAreShortestAndReadBack) {
  // The rows bracket the switch to exponent form: 1e15 is written out in full and 1e16 is not,
  // 0.0001 stays plain and 1e-7 does not. Whole numbers keep ".0", so they read back as floats.
  const std::pair<double, std::string> cases[] = {
      {1.0, "1.0"},
      {0.25, "0.25"},
      {-2.5, "-2.5"},
      {1e-7, "1e-7"},
      {1.5e300, "1.5e300"},
      {0.0001, "0.0001"},
      {1e16, "1e16"},
      {1e15, "1000000000000000.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {123456.789, "123456.789"},
      {-60.0, "-60.0"},
  };
  for (const auto& [f, text] : cases) {
    std::string out;
    write_float(out, f);
    // The text comparison is what guards the sign of -0.0, since the numeric check below treats
    // both zeros as equal.
    EXPECT_EQ(out, text);
    EXPECT_EQ(parse(out)->as_double(), f) << text;
  }
  std::string out;
  write_float(out, std::numeric_limits<double>::infinity());
  // JSON has no spelling for infinity, so null takes its place.
  EXPECT_EQ(out, "null");
}

TEST(JsonWriter, StreamingWriterPlacesCommas) {
  std::string out;
  Writer w(out);
  w.begin_object();
  w.key("type");
  w.string("Ping");
  w.key("list");
  w.begin_array();
  w.unsigned_number(1);
  // Empty containers between other elements check that closing one restores the comma state of the
  // list around it.
  w.begin_object();
  w.end_object();
  w.begin_array();
  w.end_array();
  w.signed_number(-3);
  w.end_array();
  w.key("f");
  w.float_number(0.5);
  w.key("n");
  w.null();
  w.key("v");
  // A ready-made value may be mixed into the stream and takes part in comma placement like a
  // directly written one.
  w.value(Value::boolean(true));
  w.key("say \"hi\"");
  w.begin_array();
  w.string("a\tb");
  w.string("plain");
  w.boolean(false);
  w.string("\\");
  w.end_array();
  w.end_object();
  EXPECT_EQ(
      out, R"({"type":"Ping","list":[1,{},[],-3],"f":0.5,"n":null,"v":true,"say \"hi\"":["a\tb","plain",false,"\\"]})");
}

TEST(JsonWriter, PrettyLayoutMatchesThePrettyTreeWriter) {
  std::string out;
  Writer w(out, Layout::Pretty);
  w.begin_object();
  w.key("list");
  w.begin_array();
  w.unsigned_number(1);
  w.begin_object();
  w.end_object();
  w.begin_array();
  w.end_array();
  w.begin_object();
  w.key("deep");
  // The inserted tree must be indented from the writer's current depth, not from zero.
  w.value(*parse(R"({"a":[true,null]})"));
  w.end_object();
  w.end_array();
  w.key("f32");
  w.f32_number(0.6f);
  w.key("texts");
  w.begin_array();
  w.string("a\"b");
  w.string("c");
  w.end_array();
  w.key("empty");
  w.begin_object();
  w.end_object();
  w.end_object();
  const std::string expected =
      "{\n"
      "  \"list\": [\n"
      "    1,\n"
      "    {},\n"
      "    [],\n"
      "    {\n"
      "      \"deep\": {\n"
      "        \"a\": [\n"
      "          true,\n"
      "          null\n"
      "        ]\n"
      "      }\n"
      "    }\n"
      "  ],\n"
      "  \"f32\": 0.6,\n"
      "  \"texts\": [\n"
      "    \"a\\\"b\",\n"
      "    \"c\"\n"
      "  ],\n"
      "  \"empty\": {}\n"
      "}";
  EXPECT_EQ(out, expected);
  // Parsing and printing again must reproduce the same layout. The 0.6 written from a float is
  // read as the double 0.6 and keeps its digits.
  EXPECT_EQ(to_pretty_string(*parse(out)), expected);
}

TEST(JsonWriter, SinglePrecisionFloatsByTheirOwnShortestDigits) {
  struct Case {
    float value;
    std::string_view text;
  };
  // Digits need only identify the float: 0.6f widened to double would print as 0.6000000238418579.
  // The rows include the largest finite float and, with 1e-45f, the smallest subnormal.
  for (const Case& c : {Case{0.6f, "0.6"}, Case{0.1f, "0.1"}, Case{1.0f / 3.0f, "0.33333334"}, Case{-45.0f, "-45.0"},
                        Case{16777216.0f, "16777216.0"}, Case{3.4028235e38f, "3.4028235e38"}, Case{1e-45f, "1e-45"}}) {
    std::string out;
    Writer(out).f32_number(c.value);
    EXPECT_EQ(out, c.text);
    EXPECT_EQ(static_cast<float>(parse(out)->as_double()), c.value) << c.text;
  }
  std::string out;
  Writer(out).f32_number(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(out, "null");
}

// The writer takes a float's digits directly; they must be those of the float widened by `widen_f32`,
// across every exponent and both signs (each layout: plain, ".0", leading "0.", exponent).
TEST(JsonWriter, SinglePrecisionFloatsWriteAsTheirWidenedValue) {
  // One exponent spans 0x800000 bit patterns and the step is just under a sixteenth of that, so
  // every exponent gets at least 16 samples with varying low bits. Subnormals, infinities and NaNs
  // fall in the range too, and both paths must agree on them.
  for (std::uint32_t bits = 0; bits < 0xFF800000u; bits += 0x0007F3A1u) {
    for (const std::uint32_t sign : {0u, 0x80000000u}) {
      const float f = std::bit_cast<float>(bits | sign);
      std::string direct;
      Writer(direct).f32_number(f);
      std::string widened;
      write_float(widened, widen_f32(f));
      ASSERT_EQ(direct, widened) << "bits " << (bits | sign);
    }
  }
}

TEST(JsonWriter, PrettyFormIndentsByTwo) {
  // Adding members to a default value makes it an object. Empty containers stay on one line even
  // in the pretty form.
  Value v;
  v.add("a", Value::unsigned_number(1));
  v.add("b", Value::array({Value::string("x"), Value::object()}));
  v.add("c", Value::array());
  EXPECT_EQ(to_pretty_string(v), "{\n  \"a\": 1,\n  \"b\": [\n    \"x\",\n    {}\n  ],\n  \"c\": []\n}");
  EXPECT_EQ(parse(to_pretty_string(v)).value(), v);
}

TEST(DebugText, EscapesInvisibleAndAmbiguousCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"ok", "\"ok\""},
      {"", "\"\""},
      {"it's a \"b\" \\", "\"it's a \\\"b\\\" \\\\\""},
      {std::string("\0\t\n\r", 4), "\"\\0\\t\\n\\r\""},
      {"\x07", "\"\\u{7}\""},
      {"\xe2\x80\x8b", "\"\\u{200b}\""},
      {"\xc2\xa0", "\"\\u{a0}\""},
      {"e\xcc\x81", "\"e\\u{301}\""},
      {"\xc3\xa9\xf0\x9f\x98\x80", "\"\xc3\xa9\xf0\x9f\x98\x80\""},
      {"\x7f", "\"\\u{7f}\""},
  };
  for (const auto& [text, rendered] : cases) EXPECT_EQ(debug_text(text), rendered);
}

}  // namespace
}  // namespace dovrin::proto::json
