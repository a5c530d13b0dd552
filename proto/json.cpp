/*
 * Reads JSON text into `Value` trees, writes JSON back out and words values and errors for
 * messages. `Reader` walks the text with one cursor, `pos_`; its steps consume what they accept
 * and return the first failure with its line and column. Output takes two routes that share the
 * string and number helpers: `write_value` recurses over a finished tree, while `Writer` emits
 * pieces as it is called and remembers in `need_comma_` whether a comma is due. `Writer` calls
 * must nest properly, with `key` before the value of each object member.
 */
#include "proto/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "proto/debug_text.h"
#include "proto/unicode.h"
#include "proto/utf8.h"
#include "runtime/try.h"

namespace dovrin::proto::json {

std::string Error::text() const {
  if (!position) return message;
  return message + " at line " + std::to_string(position->line) + " column " + std::to_string(position->column);
}

Error error(std::string message) { return Error{std::move(message), std::nullopt}; }

// ---------------------------------------------------------------------------------------------------
// Value

Value Value::boolean(bool b) {
  Value v;
  v.kind_ = Kind::Bool;
  v.scalar_.b = b;
  return v;
}

Value Value::unsigned_number(std::uint64_t u) {
  Value v;
  v.kind_ = Kind::Unsigned;
  v.scalar_.u = u;
  return v;
}

Value Value::signed_number(std::int64_t i) {
  // Non-negative numbers are stored as `Unsigned`, so a 5 built here equals the 5 that the reader
  // produces; `operator==` compares kinds first and would otherwise tell them apart.
  if (i >= 0) return unsigned_number(static_cast<std::uint64_t>(i));
  Value v;
  v.kind_ = Kind::Signed;
  v.scalar_.i = i;
  return v;
}

Value Value::float_number(double f) {
  Value v;
  v.kind_ = Kind::Float;
  v.scalar_.f = f;
  return v;
}

Value Value::string(std::string s) {
  Value v;
  v.kind_ = Kind::String;
  v.string_ = std::move(s);
  return v;
}

Value Value::array(Array items) {
  Value v;
  v.kind_ = Kind::Array;
  v.array_ = std::move(items);
  return v;
}

Value Value::object(Object members) {
  Value v;
  v.kind_ = Kind::Object;
  v.object_ = std::move(members);
  return v;
}

// Converts each of the three number kinds; other kinds give 0.0. Integers beyond 2^53 may be
// rounded.
double Value::as_double() const {
  switch (kind_) {
    case Kind::Unsigned: return static_cast<double>(scalar_.u);
    case Kind::Signed: return static_cast<double>(scalar_.i);
    case Kind::Float: return scalar_.f;
    default: return 0.0;
  }
}

// A linear search that returns the first match, so a repeated name hides the later members
// although they stay in `object_`. A value that is not an object gives a null pointer.
const Value* Value::find(std::string_view name) const {
  if (kind_ != Kind::Object) return nullptr;
  for (const auto& m : object_) {
    if (m.name == name) return &m.value;
  }
  return nullptr;
}

// The const cast is valid because this overload is only called on a non-const `Value`.
Value* Value::find(std::string_view name) { return const_cast<Value*>(static_cast<const Value*>(this)->find(name)); }

Value& Value::push(Value v) {
  // A null value turns into an array on the first push. Other kinds keep their kind, so the caller
  // must start from null or an array.
  if (kind_ == Kind::Null) kind_ = Kind::Array;
  array_.push_back(std::move(v));
  return array_.back();
}

Value& Value::add(std::string name, Value v) {
  // The same promotion as in `push`, from null to object. A repeated name is appended, not
  // replaced.
  if (kind_ == Kind::Null) kind_ = Kind::Object;
  object_.push_back(Member{std::move(name), std::move(v)});
  return object_.back().value;
}

bool Value::operator==(const Value& other) const {
  // Kinds must match before contents count: `Unsigned` 1 and `Float` 1.0 differ. A `Float` holding
  // NaN is unequal even to itself.
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case Kind::Null: return true;
    case Kind::Bool: return scalar_.b == other.scalar_.b;
    case Kind::Unsigned: return scalar_.u == other.scalar_.u;
    case Kind::Signed: return scalar_.i == other.scalar_.i;
    case Kind::Float: return scalar_.f == other.scalar_.f;
    case Kind::String: return string_ == other.string_;
    case Kind::Array: return array_ == other.array_;
    case Kind::Object: return object_ == other.object_;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------------
// Float texts

namespace {

// The shortest decimal digits that read back as `f` (finite, positive), and the power of ten of the
// first digit: f = 0.d1d2d3... * 10^(point).
struct Digits {
  char digits[32];
  int length = 0;
  int point = 0;  // number of digits before the decimal point (may be <= 0 or > length)
};

// The digits of a number text that `std::to_chars` wrote, in fixed ("40266568", "0.001") or scientific
// form ("1.5e+300").
Digits digits_of(const char* p, const char* end) {
  Digits d;
  // -1 marks that no point has been met; if none comes, the digits collected are all whole digits.
  int whole = -1;  // digits before the decimal point
  for (; p < end && *p != 'e'; ++p) {
    if (*p == '.') {
      whole = d.length;
    } else {
      d.digits[d.length++] = *p;
    }
  }
  if (whole < 0) whole = d.length;
  int exponent = 0;
  // `from_chars` does not accept a leading plus sign, so it is stepped over; a minus is read as
  // part of the number.
  if (p < end) std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
  // Leading zeros are no significant digits but shift the point: "0.001" collects 0001 with
  // `whole` 1, drops three zeros and ends as the digit 1 with `point` -2.
  int leading = 0;
  while (leading < d.length - 1 && d.digits[leading] == '0') ++leading;
  if (leading > 0) {
    std::memmove(d.digits, d.digits + leading, static_cast<std::size_t>(d.length - leading));
    d.length -= leading;
  }
  while (d.length > 1 && d.digits[d.length - 1] == '0') --d.length;
  // Dropping trailing zeros leaves the point where it was. "1.5e+300" has `whole` 1 and exponent
  // 300, so `point` is 301.
  d.point = whole + exponent - leading;
  return d;
}

// The scientific form has at most 17 digits, which fit `Digits::digits`; the fixed form of a value
// such as 1e300 would not.
Digits shortest_digits(double f) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  return digits_of(buf, res.ptr);
}

// The digits of `widen_f32(f)` without the detour through a double. They are those of the float's own
// shortest text, whose fixed form spells a whole number exactly (40266568.0f gives "40266568", not the
// digits 4026657): that text never has more than 15 significant digits, so the double it reads back as
// has the same shortest digits.
Digits shortest_digits(float f) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, f);
  return digits_of(buf, res.ptr);
}

}  // namespace

// Finite values are written out in full, without an exponent, unlike in `write_float`: 1e20 gives
// "100000000000000000000.0". At least one digit stands on each side of the point, so the text
// cannot be taken for an integer.
std::string describe_float(double f) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
  std::string out;
  // `signbit` is used because a comparison with zero would miss negative zero, which gives "-0.0".
  if (std::signbit(f)) out.push_back('-');
  f = std::fabs(f);
  if (f == 0.0) {
    out += "0.0";
    return out;
  }
  const Digits d = shortest_digits(f);
  if (d.point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.point), '0');
    out.append(d.digits, static_cast<std::size_t>(d.length));
  } else if (d.point >= d.length) {
    out.append(d.digits, static_cast<std::size_t>(d.length));
    out.append(static_cast<std::size_t>(d.point - d.length), '0');
    out += ".0";
  } else {
    out.append(d.digits, static_cast<std::size_t>(d.point));
    out.push_back('.');
    out.append(d.digits + d.point, static_cast<std::size_t>(d.length - d.point));
  }
  return out;
}

namespace {

// The float written from its own shortest digits; F is float or double (a float's digits are those of
// `widen_f32`, so both write the same text).
template <typename F>
void write_finite_or_null(std::string& out, F f) {
  // JSON has no spelling for infinities or NaN, so they become null and do not read back as
  // numbers.
  if (!std::isfinite(f)) {
    out += "null";
    return;
  }
  if (std::signbit(f)) out.push_back('-');
  f = std::fabs(f);
  if (f == 0) {
    out += "0.0";
    return;
  }
  const Digits d = shortest_digits(f);
  const int length = d.length;
  const int kk = d.point;
  const int k = kk - length;  // power of ten of the last digit
  // The digits end at or before the point: 1500 has digits 15, `kk` 4 and `k` 2, so two zeros
  // follow them. The ".0" makes the reader see a `Float` again instead of an integer. At 1e16 `kk`
  // is 17 and the exponent form takes over.
  if (k >= 0 && kk <= 16) {
    out.append(d.digits, static_cast<std::size_t>(length));
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    // The point falls among the digits: 1234.5 has digits 12345 and `kk` 4.
    out.append(d.digits, static_cast<std::size_t>(kk));
    out.push_back('.');
    out.append(d.digits + kk, static_cast<std::size_t>(length - kk));
  } else if (kk > -5 && kk <= 0) {
    // Small values are spelled out down to 0.00001, where `kk` is -4; 0.000001 has `kk` -5 and
    // becomes 1e-6.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(d.digits, static_cast<std::size_t>(length));
  } else {
    out.push_back(d.digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(d.digits + 1, static_cast<std::size_t>(length - 1));
    }
    out.push_back('e');
    // `kk` counts from 0.d1d2..., while one digit now stands before the point, so the power is one
    // lower: `kk` 301 gives e300.
    out += std::to_string(kk - 1);
  }
}

}  // namespace

void write_float(std::string& out, double f) { write_finite_or_null(out, f); }

void write_unsigned(std::string& out, std::uint64_t u) {
  // A 64-bit integer takes at most 20 characters, sign included, so `to_chars` cannot run out of
  // room.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, u);
  out.append(buf, res.ptr);
}

void write_signed(std::string& out, std::int64_t i) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, res.ptr);
}

double widen_f32(float f) {
  if (!std::isfinite(f)) return static_cast<double>(f);
  char digits[32];
  const auto written = std::to_chars(digits, digits + sizeof digits, f);
  // The shortest digits of the float, read back as a double, print again as the same digits.
  double wide = 0.0;
  std::from_chars(digits, written.ptr, wide);
  return wide;
}

// Names the kind of a value for messages, and for scalars the value too. Containers give only
// their kind, which keeps the text short; strings go through the debug escapes and so stay on one
// line.
std::string describe(const Value& value) {
  switch (value.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return value.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::Unsigned: return "integer `" + std::to_string(value.as_unsigned()) + "`";
    case Kind::Signed: return "integer `" + std::to_string(value.as_signed()) + "`";
    case Kind::Float: return "floating point `" + describe_float(value.as_double()) + "`";
    case Kind::String: {
      std::string out = "string ";
      append_debug_text(out, value.as_string());
      return out;
    }
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "null";
}

// ---------------------------------------------------------------------------------------------------
// Reader

namespace {

// These are the four whitespace bytes of JSON; `isspace` would also accept vertical tab and form
// feed.
constexpr bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The power of ten of the first significant digit a number's text spells (its exponent included):
// 2 for "123.4", -3 for "0.00123e0"; nullopt when every digit is a zero.
std::optional<long long> leading_power_of_ten(std::string_view digits, long long exponent) {
  long long leading = 0;  // digits before the point, after leading zeros
  long long zeros_after_point = 0;
  bool seen_nonzero = false;
  bool after_point = false;
  for (const char c : digits) {
    // The exponent's own digits must not be counted; its parsed value comes in as `exponent` and
    // is added at the end. A leading minus matches no branch and is passed over.
    if (c == 'e' || c == 'E') break;
    if (c == '.') {
      after_point = true;
    } else if (c >= '0' && c <= '9') {
      if (c != '0') seen_nonzero = true;
      if (!after_point && seen_nonzero) ++leading;
      if (after_point && !seen_nonzero) ++zeros_after_point;
    }
  }
  if (!seen_nonzero) return std::nullopt;
  return leading > 0 ? leading - 1 + exponent : exponent - zeros_after_point - 1;
}

// Anything that is not a hex digit gives -1, which `parse_hex4` detects by its sign.
int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The column is the number of bytes of the line before `index`: in `[1,]` the closing bracket at
// offset 3 is reported with index 4, hence column 4. An index past the end is clamped to the size
// of the text.
Error Reader::error_at(std::size_t index, std::string message) const {
  index = std::min(index, text_.size());
  const std::string_view before = text_.substr(0, index);
  const std::size_t newline = before.rfind('\n');
  const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
  // Counts newlines up to and including the one that ends the previous line.
  const auto lines = static_cast<std::uint32_t>(
      std::count(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(line_start), '\n'));
  return Error{std::move(message), Position{1 + lines, static_cast<std::uint32_t>(index - line_start)}};
}

// For a byte that was peeked but not consumed: the added one makes the column include it.
// `error_at_current` serves where `pos_` already stands past the offending byte.
Error Reader::error_at_next(std::string message) const { return error_at(pos_ + 1, std::move(message)); }

Error Reader::error_at_current(std::string message) const { return error_at(pos_, std::move(message)); }

void Reader::skip_whitespace() {
  while (pos_ < text_.size() && is_space(static_cast<unsigned char>(text_[pos_]))) ++pos_;
}

// The whitespace is consumed for good, so afterwards `pos_` stands on the returned byte and
// callers can take it with a plain increment. An empty result means the end of the text.
std::optional<unsigned char> Reader::peek() {
  skip_whitespace();
  if (pos_ >= text_.size()) return std::nullopt;
  return static_cast<unsigned char>(text_[pos_]);
}

// Enters an array or object whose opening bracket the caller has just peeked. The limit bounds the
// recursion in `value`; the matching decrement of `depth_` happens in `next_key` or `next_element`
// at the closing bracket.
std::expected<void, Error> Reader::open() {
  if (depth_ >= max_depth) return std::unexpected(error_at_next("recursion limit exceeded"));
  ++depth_;
  ++pos_;
  return {};
}

// Steps to the next member of an open object. It returns the key, or an empty optional once the
// closing brace is consumed. After a key the caller must call `colon` and read the value before
// the next call. `first` is true for the first call only, where no comma is expected.
std::expected<std::optional<std::string>, Error> Reader::next_key(bool first) {
  auto c = peek();
  if (!c) return std::unexpected(error_at_next("EOF while parsing an object"));
  if (*c == '}') {
    ++pos_;
    --depth_;
    return std::optional<std::string>();
  }
  if (!first) {
    if (*c != ',') return std::unexpected(error_at_next("expected `,` or `}`"));
    ++pos_;
    c = peek();
    if (!c) return std::unexpected(error_at_next("EOF while parsing a value"));
    // After a comma a key must follow, so `{"a":1,}` fails here, whereas `{}` was accepted above.
    if (*c == '}') return std::unexpected(error_at_next("trailing comma"));
  }
  if (*c != '"') return std::unexpected(error_at_next("key must be a string"));
  auto key = TRY(string());
  return std::optional<std::string>(std::move(key));
}

std::expected<void, Error> Reader::colon() {
  auto c = peek();
  if (!c) return std::unexpected(error_at_next("EOF while parsing an object"));
  if (*c != ':') return std::unexpected(error_at_next("expected `:`"));
  ++pos_;
  return {};
}

// The array counterpart of `next_key`: true leaves `pos_` on the first byte after any comma and
// whitespace, where the caller must read an element before calling again; false means that the
// closing bracket is consumed.
std::expected<bool, Error> Reader::next_element(bool first) {
  auto c = peek();
  if (!c) return std::unexpected(error_at_next("EOF while parsing a list"));
  if (*c == ']') {
    ++pos_;
    --depth_;
    return false;
  }
  if (!first) {
    if (*c != ',') return std::unexpected(error_at_next("expected `,` or `]`"));
    ++pos_;
    c = peek();
    if (!c) return std::unexpected(error_at_next("EOF while parsing a value"));
    if (*c == ']') return std::unexpected(error_at_next("trailing comma"));
  }
  return true;
}

// Only whitespace may remain; without this check `1 2` would be read as 1.
std::expected<void, Error> Reader::end() {
  if (peek()) return std::unexpected(error_at_next("trailing characters"));
  return {};
}

// Matches the rest of null, true or false after `value` has consumed the first letter. A wrong
// letter is consumed before it is compared, so the reported column includes it.
std::expected<void, Error> Reader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ >= text_.size()) return std::unexpected(error_at_current("EOF while parsing a value"));
    if (text_[pos_++] != expected) return std::unexpected(error_at_current("expected ident"));
  }
  return {};
}

std::expected<std::uint32_t, Error> Reader::parse_hex4() {
  // `pos_` never passes the end, so the subtraction does not wrap. With fewer than four bytes left
  // the cursor moves to the end, which is where the error is then placed.
  if (text_.size() - pos_ < 4) {
    pos_ = text_.size();
    return std::unexpected(error_at_current("EOF while parsing a string"));
  }
  std::uint32_t n = 0;
  for (int i = 0; i < 4; ++i) {
    const int h = hex_value(static_cast<unsigned char>(text_[pos_++]));
    if (h < 0) return std::unexpected(error_at_current("invalid escape"));
    n = (n << 4) | static_cast<std::uint32_t>(h);
  }
  return n;
}

std::expected<std::string, Error> Reader::string() {
  std::string out;
  TRY(parse_string_into(out));
  return out;
}

// Decodes the string whose opening quote is at `pos_` and appends it to `out`, leaving `pos_`
// after the closing quote. On failure `out` may hold the part decoded so far.
std::expected<void, Error> Reader::parse_string_into(std::string& out) {
  ++pos_;  // the opening quotation mark
  const std::size_t size = text_.size();
  for (;;) {
    // Copy the run of bytes that need no attention in one go.
    std::size_t run = pos_;
    while (run < size) {
      const unsigned char c = static_cast<unsigned char>(text_[run]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++run;
    }
    out.append(text_.data() + pos_, run - pos_);
    pos_ = run;
    if (pos_ >= size) return std::unexpected(error_at_current("EOF while parsing a string"));
    const unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return {};
    }
    if (c >= 0x80) {
      // Multi-byte sequences are copied unchanged. A length of 0 marks an invalid one, which fails
      // the read instead of being replaced.
      const std::size_t length = utf8::sequence_length(text_, pos_);
      if (length == 0) {
        ++pos_;
        return std::unexpected(error_at_current("invalid unicode code point"));
      }
      out.append(text_.data() + pos_, length);
      pos_ += length;
      continue;
    }
    // JSON wants control characters escaped inside strings, so even a raw tab or line break is an
    // error.
    if (c < 0x20) {
      ++pos_;
      return std::unexpected(error_at_current("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    ++pos_;
    TRY(parse_escape(out));
  }
}

// Starts just past the backslash and appends the one character that the escape stands for. The
// switch consumes the letter, so an unknown one is included in the error column.
std::expected<void, Error> Reader::parse_escape(std::string& out) {
  if (pos_ >= text_.size()) return std::unexpected(error_at_current("EOF while parsing a string"));
  switch (text_[pos_++]) {
    case '"': out.push_back('"'); break;
    case '\\': out.push_back('\\'); break;
    case '/': out.push_back('/'); break;
    case 'b': out.push_back('\b'); break;
    case 'f': out.push_back('\f'); break;
    case 'n': out.push_back('\n'); break;
    case 'r': out.push_back('\r'); break;
    case 't': out.push_back('\t'); break;
    case 'u': unicode::append_utf8(out, TRY(parse_unicode_escape())); break;
    default: return std::unexpected(error_at_current("invalid escape"));
  }
  return {};
}

std::expected<char32_t, Error> Reader::parse_unicode_escape() {
  const std::uint32_t cp = TRY(parse_hex4());
  // A low half cannot come first. A code outside the surrogate range is a whole character, and
  // only a high half goes on to require a second escape.
  if (cp >= 0xDC00 && cp <= 0xDFFF) return std::unexpected(error_at_current("lone leading surrogate in hex escape"));
  if (cp < 0xD800 || cp > 0xDBFF) return static_cast<char32_t>(cp);
  for (char want : {'\\', 'u'}) {
    if (pos_ >= text_.size()) return std::unexpected(error_at_current("EOF while parsing a string"));
    if (text_[pos_++] != want) return std::unexpected(error_at_current("unexpected end of hex escape"));
  }
  const std::uint32_t low = TRY(parse_hex4());
  if (low < 0xDC00 || low > 0xDFFF) return std::unexpected(error_at_current("lone leading surrogate in hex escape"));
  return static_cast<char32_t>(0x10000 + (((cp - 0xD800) << 10) | (low - 0xDC00)));
}

// Scans the number by JSON's grammar first and converts it afterwards. Whole numbers that fit 64
// bits stay exact; a fraction, an exponent or too large a magnitude sends the same text to
// `float_of`, so 18446744073709551616 becomes a `Float`.
std::expected<Value, Error> Reader::parse_number() {
  const std::size_t start = pos_;
  const std::size_t size = text_.size();
  const bool negative = text_[pos_] == '-';
  if (negative) ++pos_;
  const std::optional<std::uint64_t> magnitude = TRY(parse_integer_digits());
  bool is_float = false;
  if (pos_ < size && text_[pos_] == '.') {
    is_float = true;
    ++pos_;
    TRY(parse_digits());
  }
  long long exponent = 0;
  if (pos_ < size && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    exponent = TRY(parse_exponent());
  }
  if (!is_float && magnitude) {
    if (!negative) return Value::unsigned_number(*magnitude);
    // An integer cannot keep the sign of -0, so it becomes a float.
    if (*magnitude == 0) return Value::float_number(-0.0);
    // 2^63 itself is allowed, because the negative range reaches one further than the positive;
    // the unsigned negation maps it onto the smallest `int64_t`. Larger magnitudes fall through to
    // the float conversion.
    if (*magnitude <= (std::uint64_t{1} << 63)) {
      return Value::signed_number(static_cast<std::int64_t>(0 - *magnitude));
    }
  }
  return float_of(text_.substr(start, pos_ - start), negative, exponent);
}

// An empty optional is not a failure: the digits were valid and are consumed, but their value
// exceeds 64 bits.
std::expected<std::optional<std::uint64_t>, Error> Reader::parse_integer_digits() {
  const std::size_t size = text_.size();
  if (pos_ >= size) return std::unexpected(error_at_current("EOF while parsing a value"));
  const unsigned char first = static_cast<unsigned char>(text_[pos_]);
  if (first == '0') {
    ++pos_;
    // A leading zero must stand alone before the point or exponent: 0 and 0.5 pass, 01 does not.
    if (pos_ < size && is_digit(static_cast<unsigned char>(text_[pos_]))) {
      return std::unexpected(error_at_next("invalid number"));
    }
    return std::uint64_t{0};
  }
  if (!is_digit(first)) return std::unexpected(error_at_next("invalid number"));
  bool overflow = false;
  std::uint64_t magnitude = 0;
  while (pos_ < size && is_digit(static_cast<unsigned char>(text_[pos_]))) {
    const auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
    // Tests before multiplying whether the result would pass 2^64 - 1: after 1844674407370955161 a
    // 5 still fits and a 6 does not. The loop runs on after an overflow because the float
    // conversion needs the whole number consumed; the wrapped `magnitude` is then dropped.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
    magnitude = magnitude * 10 + digit;
    ++pos_;
  }
  if (overflow) return std::nullopt;
  return magnitude;
}

// At least one digit is required, so `1.` and `1e+` fail here.
std::expected<void, Error> Reader::parse_digits() {
  const std::size_t from = pos_;
  while (pos_ < text_.size() && is_digit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  if (pos_ == from) {
    if (pos_ >= text_.size()) return std::unexpected(error_at_next("EOF while parsing a value"));
    return std::unexpected(error_at_next("invalid number"));
  }
  return {};
}

std::expected<long long, Error> Reader::parse_exponent() {
  bool negative = false;
  if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) negative = text_[pos_++] == '-';
  const std::size_t from = pos_;
  TRY(parse_digits());
  long long exponent = 0;
  // Accumulation stops once the value reaches 100000, so a long exponent cannot overflow.
  // `parse_digits` has already moved `pos_` past the rest of its digits.
  for (std::size_t i = from; i < pos_ && exponent < 100000; ++i) exponent = exponent * 10 + (text_[i] - '0');
  return negative ? -exponent : exponent;
}

// `exponent` repeats what `digits` may end with and serves only to tell overflow from underflow:
// 1e400 has power 400 and is an error, while 1e-400 has power -400 and becomes a zero that keeps
// its sign.
std::expected<Value, Error> Reader::float_of(std::string_view digits, bool negative, long long exponent) const {
  double f = 0.0;
  const char* finish = digits.data() + digits.size();
  auto res = std::from_chars(digits.data(), finish, f);
  if (res.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: the power of ten of the first significant digit decides.
    const std::optional<long long> power = leading_power_of_ten(digits, exponent);
    if (power && *power >= 0) return std::unexpected(error_at_current("number out of range"));
    f = negative ? -0.0 : 0.0;
  } else if (res.ec != std::errc() || res.ptr != finish) {
    return std::unexpected(error_at_current("invalid number"));
  }
  if (std::isinf(f)) return std::unexpected(error_at_current("number out of range"));
  return Value::float_number(f);
}

// Reads one value of any kind, calling itself for elements and members. Whitespace before the
// value is skipped; what follows it is left for the caller to check.
std::expected<Value, Error> Reader::value() {
  auto c = peek();
  if (!c) return std::unexpected(error_at_next("EOF while parsing a value"));
  switch (*c) {
    case 'n': {
      ++pos_;
      TRY(parse_ident("ull"));
      return Value();
    }
    case 't': {
      ++pos_;
      TRY(parse_ident("rue"));
      return Value::boolean(true);
    }
    case 'f': {
      ++pos_;
      TRY(parse_ident("alse"));
      return Value::boolean(false);
    }
    case '"': {
      Value v = Value::string({});
      TRY(parse_string_into(v.as_string()));
      return v;
    }
    case '[': {
      TRY(open());
      Value v = Value::array();
      for (bool first = true;; first = false) {
        auto more = TRY(next_element(first));
        if (!more) break;
        v.as_array().push_back(TRY(value()));
      }
      return v;
    }
    case '{': {
      TRY(open());
      Value v = Value::object();
      for (bool first = true;; first = false) {
        auto key = TRY(next_key(first));
        if (!key) break;
        TRY(colon());
        Value member = TRY(value());
        // Members keep the order of the text, and repeated names are not merged.
        v.as_object().push_back(Member{std::move(*key), std::move(member)});
      }
      return v;
    }
    default:
      if (*c == '-' || is_digit(*c)) return parse_number();
      return std::unexpected(error_at_next("expected value"));
  }
}

std::expected<Value, Error> parse(std::string_view text) {
  Reader reader(text);
  Value v = TRY(reader.value());
  TRY(reader.end());
  return v;
}

// ---------------------------------------------------------------------------------------------------
// Writer

namespace {

constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Whether a byte of `word` is below 0x20, a quotation mark or a backslash. Each test is exact for
// "some byte matches" (a borrow only runs on past a byte that already matched).
constexpr bool word_needs_escape(std::uint64_t word) {
  // Works through the top bit of each byte. Subtracting 0x20 sets it for a smaller byte (0x1F
  // gives 0xFF), and `& ~word` drops bytes that had it before, so UTF-8 bytes do not count. XOR
  // with the repeated quote or backslash turns a match into a zero byte, which the same kind of
  // subtraction finds.
  const auto has_zero_byte = [](std::uint64_t x) { return (x - kEveryByte) & ~x; };
  return (((word - kEveryByte * 0x20) & ~word) | has_zero_byte(word ^ (kEveryByte * '"')) |
          has_zero_byte(word ^ (kEveryByte * '\\'))) &
         kHighBits;
}

constexpr bool byte_needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// `memcpy` allows any alignment. Byte order does not matter, because callers only ask whether some
// byte matches or store the word back unchanged.
std::uint64_t load_word(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The bytes p[0..n) of a text shorter than a word, some of them twice, padded with spaces (which need
// no escape): enough to tell whether any of them needs one.
std::uint64_t short_word(const char* p, std::size_t n) {
  // Two overlapping reads cover four to seven bytes: for five they take bytes 0 to 3 and 1 to 4.
  if (n >= 4) {
    std::uint32_t head;
    std::uint32_t tail;
    std::memcpy(&head, p, sizeof head);
    std::memcpy(&tail, p + n - 4, sizeof tail);
    return head | (std::uint64_t{tail} << 32);
  }
  std::uint64_t word = kEveryByte * ' ';
  if (n > 0) {
    const auto byte = [&](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
    // First, middle and last cover every short length: indices 0, 0, 0 for one byte, 0, 1, 1 for
    // two and 0, 1, 2 for three.
    word = (word & ~std::uint64_t{0xFFFFFF}) | byte(0) | (byte(n / 2) << 8) | (byte(n - 1) << 16);
  }
  return word;
}

// The index of the first byte at or after `i` that needs an escape, or `text.size()`. Texts are
// mostly plain, so eight bytes are tested at a time; a last partial word is tested through the word
// that ends with the text (or `short_word`), and bytes are looked at one by one only in a word that
// holds an escape.
[[gnu::always_inline]] inline std::size_t next_escape(std::string_view text, std::size_t i) {
  const char* p = text.data();
  const std::size_t n = text.size();
  // `i` must not exceed the size, or the unsigned difference would wrap.
  if (n - i < 8) {
    if (!word_needs_escape(short_word(p + i, n - i))) return n;
  } else {
    for (; i + 8 <= n; i += 8) {
      if (word_needs_escape(load_word(p + i))) break;
    }
    // The last word overlaps bytes already found plain: with 20 bytes, the words at 0 and 8 are
    // followed by one at 12. At least eight bytes were left at the start, so it never reaches back
    // before the original `i`, where an escape may already have been handled.
    if (i + 8 > n && (i == n || !word_needs_escape(load_word(p + n - 8)))) return n;
  }
  for (; i < n; ++i) {
    if (byte_needs_escape(static_cast<unsigned char>(p[i]))) return i;
  }
  return n;
}

// Copies `n` bytes; texts in a view are mostly short, where a call to memcpy costs more than the copy.
[[gnu::always_inline]] inline void copy_bytes(char* to, const char* from, std::size_t n) {
  if (n > 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    // Two overlapping words cover 8 to 16 bytes: 11 are copied as 0 to 7 and 3 to 10, and nothing
    // past `n` is touched.
    const std::uint64_t head = load_word(from);
    const std::uint64_t tail = load_word(from + n - 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4) {
    std::uint32_t head;
    std::uint32_t tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

// Appends `n` bytes, all of which `fill` writes at the pointer it is given: one capacity check and no
// terminator per piece instead of one per character.
// (The size handed to the operation is not used: GCC 12's library passes the grown capacity there.)
template <typename Fill>
void append_bytes(std::string& out, std::size_t n, Fill&& fill) {
  // `fill` must write exactly `n` bytes. A view it copies from must not point into `out`, whose
  // buffer may move as it grows.
  const std::size_t size = out.size() + n;
  out.resize_and_overwrite(size, [&](char* p, std::size_t) {
    fill(p + size - n);
    return size;
  });
}

// Appends `text` quoted when no byte of it needs an escape.
void append_plain_string(std::string& out, std::string_view text, bool comma) {
  // Two quotes plus the comma as 0 or 1: ab with a comma takes 2 + 2 + 1 bytes.
  append_bytes(out, text.size() + 2 + comma, [&](char* p) {
    if (comma) *p++ = ',';
    *p++ = '"';
    copy_bytes(p, text.data(), text.size());
    p[text.size()] = '"';
  });
}

// Appends `text` quoted, escaping from `first` on, the first byte that needs it.
void append_escaped_string(std::string& out, std::string_view text, std::size_t first) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  // `run` is the start of the bytes not yet written. For a"b with `first` 1 the loop writes a and
  // \", sets `run` to 2 and finds no further escape; the last append then writes b.
  std::size_t run = 0;
  for (std::size_t i = first; i < text.size(); i = next_escape(text, run)) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out.append("\\\"", 2); break;
      case '\\': out.append("\\\\", 2); break;
      case '\b': out.append("\\b", 2); break;
      case '\t': out.append("\\t", 2); break;
      case '\n': out.append("\\n", 2); break;
      case '\f': out.append("\\f", 2); break;
      case '\r': out.append("\\r", 2); break;
      default: {
        const char unicode[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
        out.append(unicode, sizeof unicode);
      }
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

}  // namespace

// One scan decides the path: plain text goes out in a single append, and otherwise the position
// found is handed on so that the plain start is not scanned again.
void write_string(std::string& out, std::string_view text) {
  const std::size_t first = next_escape(text, 0);
  if (first == text.size()) {
    append_plain_string(out, text, false);
  } else {
    append_escaped_string(out, text, first);
  }
}

namespace {

void write_value(std::string& out, const Value& v, int indent) {
  // A negative `indent` means the compact layout and is passed down as -1. Otherwise it is the
  // level of the container itself, and its items stand one level deeper.
  const bool pretty = indent >= 0;
  const auto newline = [&](int level) {
    out.push_back('\n');
    out.append(static_cast<std::size_t>(level) * 2, ' ');
  };
  switch (v.kind()) {
    case Kind::Null: out += "null"; break;
    case Kind::Bool: out += v.as_bool() ? "true" : "false"; break;
    case Kind::Unsigned: write_unsigned(out, v.as_unsigned()); break;
    case Kind::Signed: write_signed(out, v.as_signed()); break;
    case Kind::Float: write_float(out, v.as_double()); break;
    case Kind::String: write_string(out, v.as_string()); break;
    case Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const auto& e : v.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        if (pretty) newline(indent + 1);
        write_value(out, e, pretty ? indent + 1 : -1);
      }
      // An empty array stays `[]` on one line, since no item has started a new one.
      if (pretty && !v.as_array().empty()) newline(indent);
      out.push_back(']');
      break;
    }
    case Kind::Object: {
      out.push_back('{');
      bool first = true;
      for (const auto& m : v.as_object()) {
        if (!first) out.push_back(',');
        first = false;
        if (pretty) newline(indent + 1);
        write_string(out, m.name);
        out += pretty ? ": " : ":";
        write_value(out, m.value, pretty ? indent + 1 : -1);
      }
      if (pretty && !v.as_object().empty()) newline(indent);
      out.push_back('}');
      break;
    }
  }
}

}  // namespace

void write(std::string& out, const Value& value) { write_value(out, value, -1); }
void write_pretty(std::string& out, const Value& value) { write_value(out, value, 0); }

std::string to_string(const Value& value) {
  std::string out;
  write(out, value);
  return out;
}

std::string to_pretty_string(const Value& value) {
  std::string out;
  write_pretty(out, value);
  return out;
}

void Writer::new_line(int level) {
  out_.push_back('\n');
  out_.append(static_cast<std::size_t>(level) * 2, ' ');
}

// Writes what separates a value from the text before it and marks a comma as due for the next.
// After a key, `need_comma_` is already false and `after_key_` suppresses the line break, so the
// value stays beside its name.
void Writer::before_value() {
  if (need_comma_) out_.push_back(',');
  need_comma_ = true;
  if (pretty_) [[unlikely]] {
    if (!after_key_ && depth_ > 0) new_line(depth_);
    after_key_ = false;
  }
}

namespace {

// Whether a comma is due before the next value. The compact layout writes it together with the value;
// the pretty layout writes its whole separator first, through `before_value`.
template <typename BeforeValue>
bool take_comma(bool pretty, bool& need_comma, BeforeValue&& before_value) {
  if (pretty) [[unlikely]] {
    before_value();
    // `before_value` has written any comma already; true would add a second one.
    return false;
  }
  // Reads the old flag and sets it for the next value in one step, so a call must belong to a
  // value that is then written.
  return std::exchange(need_comma, true);
}

void append_text(std::string& out, bool comma, std::string_view text) {
  append_bytes(out, text.size() + comma, [&](char* p) {
    if (comma) *p++ = ',';
    copy_bytes(p, text.data(), text.size());
  });
}

}  // namespace

void Writer::begin_object() {
  // Arguments are evaluated before `append_text` runs, so in the pretty layout the separator
  // reaches `out_` ahead of the brace.
  append_text(out_, take_comma(pretty_, need_comma_, [this] { before_value(); }), "{");
  // The first member needs no comma. `end_object` also uses this flag to tell an empty object from
  // a filled one.
  need_comma_ = false;
  ++depth_;
}

void Writer::end_object() {
  --depth_;
  // The flag is still false if nothing was written since `begin_object`, and the object then
  // closes as `{}`. The depth is lowered first so that the brace aligns with the line that opened
  // the object.
  if (pretty_ && need_comma_) [[unlikely]]
    new_line(depth_);
  out_.push_back('}');
  // The closed object is itself a complete value, so a sibling after it needs a comma.
  need_comma_ = true;
}

// Arrays use the flag and the depth as objects do. The writer keeps no record of which bracket is
// open, so the caller must pair the calls.
void Writer::begin_array() {
  append_text(out_, take_comma(pretty_, need_comma_, [this] { before_value(); }), "[");
  need_comma_ = false;
  ++depth_;
}

void Writer::end_array() {
  --depth_;
  if (pretty_ && need_comma_) [[unlikely]]
    new_line(depth_);
  out_.push_back(']');
  need_comma_ = true;
}

void Writer::key(std::string_view name) {
  // Takes the comma due before the member and clears the flag, so that the value after the colon
  // gets none.
  const bool comma = std::exchange(need_comma_, false);
  if (pretty_) [[unlikely]] {
    if (comma) out_.push_back(',');
    new_line(depth_);
    write_string(out_, name);
    out_ += ": ";
    after_key_ = true;
    return;
  }
  const std::size_t first = next_escape(name, 0);
  if (first == name.size()) {
    // Two quotes and the colon make three: id after another member takes 2 + 3 + 1 bytes.
    append_bytes(out_, name.size() + 3 + comma, [&](char* p) {
      if (comma) *p++ = ',';
      *p++ = '"';
      copy_bytes(p, name.data(), name.size());
      p[name.size()] = '"';
      p[name.size() + 1] = ':';
    });
    return;
  }
  if (comma) out_.push_back(',');
  append_escaped_string(out_, name, first);
  out_.push_back(':');
}

void Writer::null() {
  append_text(out_, take_comma(pretty_, need_comma_, [this] { before_value(); }), "null");
}

void Writer::boolean(bool b) {
  append_text(out_, take_comma(pretty_, need_comma_, [this] { before_value(); }),
              b ? std::string_view("true") : std::string_view("false"));
}

void Writer::unsigned_number(std::uint64_t u) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, u);
  append_text(out_, take_comma(pretty_, need_comma_, [this] { before_value(); }), std::string_view(buf, res.ptr));
}

void Writer::signed_number(std::int64_t i) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, i);
  append_text(out_, take_comma(pretty_, need_comma_, [this] { before_value(); }), std::string_view(buf, res.ptr));
}

void Writer::float_number(double f) {
  before_value();
  write_float(out_, f);
}

void Writer::f32_number(float f) {
  before_value();
  // The argument stays a float so that the float's own digits are used; 0.1f sent through
  // `float_number` would come out as 0.10000000149011612.
  write_finite_or_null(out_, f);
}

void Writer::string(std::string_view s) {
  // The scan comes before any separator, because its result decides whether comma and text can go
  // out in one append.
  const std::size_t first = next_escape(s, 0);
  if (first == s.size()) {
    append_plain_string(out_, s, take_comma(pretty_, need_comma_, [this] { before_value(); }));
    return;
  }
  before_value();
  append_escaped_string(out_, s, first);
}

void Writer::value(const Value& v) {
  before_value();
  // Starting at the writer's present depth aligns the lines of the tree with those around it.
  write_value(out_, v, pretty_ ? depth_ : -1);
}

}  // namespace dovrin::proto::json
