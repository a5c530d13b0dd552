#pragma once
// Strict JSON (RFC 8259): a reader into a tree of values and a writer.
//
// The reader accepts exactly one value surrounded by optional whitespace (space, tab, line feed,
// carriage return): no comments, no trailing commas, no unescaped control characters in strings, no
// invalid UTF-8 inside strings. Arrays and objects may nest 127 levels deep; one level more fails with
// "recursion limit exceeded". Integers keep their exact value: non-negative ones up to 2^64-1 are
// `Unsigned`, negative ones down to -2^63 are `Signed`; every other number (fraction, exponent, wider
// integer, and -0) is `Float`. Object members keep their order and their duplicates.
//
// Errors are values: `Error` holds a fixed lower-case message and, when the error was found while the
// text itself was scanned, the line (from 1) and column (bytes within the line) where scanning stopped.
// `Error::text()` is the message alone or "{message} at line {line} column {column}".
//
// `Reader` also exposes the scanner step by step (objects and arrays member by member) for decoders
// that must act on a member before the rest of the text is scanned, such as the control-line decoder
// that reads a message's "type" tag as soon as it meets it.
//
// The writer is compact (no whitespace) unless asked for the pretty layout (two spaces per level), and
// escapes only what JSON requires:
// the quotation mark, the backslash and characters below U+0020 (\b \t \n \f \r, others as \u00xx in
// lower case); everything else, non-ASCII included, is written as raw UTF-8.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dovrin::proto::json {

// Where scanning stopped: line from 1, column as a byte count within the line.
struct Position {
  std::uint32_t line = 1;
  std::uint32_t column = 0;
  bool operator==(const Position&) const = default;
};

// One JSON error: a message, with a position when the text itself was at fault.
struct Error {
  std::string message;
  std::optional<Position> position;

  // "message" or "message at line L column C".
  std::string text() const;
  bool operator==(const Error&) const = default;
};

// Makes an error without position (found while reading an already scanned tree).
Error error(std::string message);

// The deepest nesting of arrays and objects the reader accepts.
inline constexpr int max_depth = 127;

enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

struct Member;

// One parsed JSON value. Exactly the field that belongs to `kind()` is meaningful.
class Value {
 public:
  using Array = std::vector<Value>;
  using Object = std::vector<Member>;

  Value() = default;  // null
  static Value null();
  static Value boolean(bool b);
  static Value unsigned_number(std::uint64_t u);
  static Value signed_number(std::int64_t i);  // negative numbers; a non-negative one becomes Unsigned
  static Value float_number(double f);
  static Value string(std::string s);
  static Value array();
  static Value array(Array items);
  static Value object();
  static Value object(Object members);

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_bool() const { return kind_ == Kind::Bool; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_object() const { return kind_ == Kind::Object; }
  bool is_integer() const { return kind_ == Kind::Unsigned || kind_ == Kind::Signed; }
  bool is_number() const { return is_integer() || kind_ == Kind::Float; }

  bool as_bool() const { return scalar_.b; }
  std::uint64_t as_unsigned() const { return scalar_.u; }
  std::int64_t as_signed() const { return scalar_.i; }
  // The number as a double, whatever its kind of number (0 for non-numbers).
  double as_double() const;
  const std::string& as_string() const { return string_; }
  std::string& as_string() { return string_; }
  const Array& as_array() const { return array_; }
  Array& as_array() { return array_; }
  const Object& as_object() const { return object_; }
  Object& as_object() { return object_; }

  // The first member of an object with this name, or null when there is none (or this is no object).
  const Value* find(std::string_view name) const;
  Value* find(std::string_view name);

  // Appends to an array (turning null into an empty array first).
  Value& push(Value v);
  // Appends a member to an object (turning null into an empty object first); duplicates are kept.
  Value& add(std::string name, Value v);

  bool operator==(const Value& other) const;

 private:
  Kind kind_ = Kind::Null;
  union Scalar {
    bool b;
    std::uint64_t u;
    std::int64_t i;
    double f;
  } scalar_{.u = 0};
  std::string string_;
  Array array_;
  Object object_;
};

struct Member {
  std::string name;
  Value value;
  bool operator==(const Member&) const = default;
};

inline Value Value::null() { return Value(); }
inline Value Value::array() { return array(Array{}); }
inline Value Value::object() { return object(Object{}); }

// The description of a value used in type errors: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"text\"" (the text rendered with debug escapes), "sequence", "map".
std::string describe(const Value& value);

// A float the way type errors show it: shortest digits that read back the same, never an exponent, and
// ".0" added when there is no decimal point (1.0, 100000000000000000000.0, 0.000001, -0.0, inf, NaN).
std::string describe_float(double f);

// The step-by-step scanner. Every function skips whitespace first where a value or a delimiter may
// follow. On error the reader is left where it stopped; the caller stops using it.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Skips whitespace and returns the next byte without taking it; nullopt at the end of the text.
  std::optional<unsigned char> peek();

  // Reads one complete value at the current place.
  std::expected<Value, Error> value();

  // Reads a JSON string (the next byte must be a quotation mark) and returns its decoded text.
  std::expected<std::string, Error> string();

  // Takes the '{' or '[' that `peek` just showed, counting one level of nesting.
  std::expected<void, Error> open();

  // Inside an object opened with `open`: reads the next member's name, or returns nullopt when the
  // object ends (the '}' is then taken). `first` is true for the first call of an object. The colon
  // is not taken: call `colon` and then read the value.
  std::expected<std::optional<std::string>, Error> next_key(bool first);
  std::expected<void, Error> colon();

  // Inside an array opened with `open`: true when another element follows (read it next), false when
  // the array ends (the ']' is then taken).
  std::expected<bool, Error> next_element(bool first);

  // Only whitespace may remain; anything else fails with "trailing characters".
  std::expected<void, Error> end();

  // An error at the byte that `peek` would return next (its 1-based column), or at the end of the text.
  Error error_at_next(std::string message) const;
  // An error just after the last byte taken.
  Error error_at_current(std::string message) const;

  std::size_t offset() const { return pos_; }

 private:
  void skip_whitespace();
  Error error_at(std::size_t index, std::string message) const;
  std::expected<void, Error> parse_string_into(std::string& out);
  // After a backslash: the escaped character, appended to `out`.
  std::expected<void, Error> parse_escape(std::string& out);
  // After the escape letter u: the code point of four hex digits, or of a surrogate pair's two escapes.
  std::expected<char32_t, Error> parse_unicode_escape();
  std::expected<Value, Error> parse_number();
  // The integer digits of a number; nullopt when they exceed 64 bits.
  std::expected<std::optional<std::uint64_t>, Error> parse_integer_digits();
  // One or more digits of a fraction or exponent.
  std::expected<void, Error> parse_digits();
  // After 'e' or 'E': the exponent's sign and digits, its value saturated from 100000 on.
  std::expected<long long, Error> parse_exponent();
  // The float that `digits` (the whole number's text, just taken) spell.
  std::expected<Value, Error> float_of(std::string_view digits, bool negative, long long exponent) const;
  std::expected<void, Error> parse_ident(std::string_view rest);
  std::expected<std::uint32_t, Error> parse_hex4();

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

// Reads a whole text holding exactly one JSON value.
std::expected<Value, Error> parse(std::string_view text);

// Appends `text` as a JSON string with minimal escapes.
void write_string(std::string& out, std::string_view text);
// Appends a number the way this system writes floats: shortest digits that read back the same, with
// ".0" on whole numbers and an exponent for very large or small magnitudes (1.0, 0.25, 1e-7, 1.5e300);
// non-finite values are written as null.
void write_float(std::string& out, double f);
void write_unsigned(std::string& out, std::uint64_t u);
// The double that has the shortest decimal digits of the 32-bit float `f` (0.6f gives 0.6, not
// 0.6000000238418579), so that a 32-bit float is written and described by its own shortest digits.
double widen_f32(float f);
void write_signed(std::string& out, std::int64_t i);

// Writes a whole value: compact, or indented with two spaces per level, "name": value, and empty arrays
// and objects as [] and {}.
void write(std::string& out, const Value& value);
void write_pretty(std::string& out, const Value& value);
std::string to_string(const Value& value);
std::string to_pretty_string(const Value& value);

// Compact: no whitespace at all. Pretty: every member and element on a line of its own, indented by two
// spaces per level, "name": value, and empty arrays and objects as [] and {} (no final line break).
enum class Layout : std::uint8_t { Compact, Pretty };

// A streaming writer that places the commas (and in the pretty layout the line breaks) itself. Used by
// the encoders of lines, views and files.
//
//   Writer w(out);
//   w.begin_object(); w.key("type"); w.string("Ping"); w.key("nonce"); w.unsigned_number(7); w.end_object();
class Writer {
 public:
  explicit Writer(std::string& out, Layout layout = Layout::Compact) : out_(out), pretty_(layout == Layout::Pretty) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The name of the next member of the current object.
  void key(std::string_view name);
  void null();
  void boolean(bool b);
  void unsigned_number(std::uint64_t u);
  void signed_number(std::int64_t i);
  void float_number(double f);
  // A 32-bit float by its own shortest digits (see `widen_f32`); not finite as null.
  void f32_number(float f);
  void string(std::string_view s);
  void value(const Value& v);

 private:
  void before_value();
  void new_line(int level);

  std::string& out_;
  bool pretty_ = false;
  bool need_comma_ = false;
  bool after_key_ = false;  // pretty layout: the value goes on the key's line
  int depth_ = 0;
};

}  // namespace dovrin::proto::json
