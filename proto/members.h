#pragma once
// Declarative member tables: one table per record, message kind or file drives its object reader, its
// array reader, its writer and its debug rendering. Every JSON the project reads or writes goes
// through these tables.
//
// Describing a type:
//
//   struct Pong { std::uint32_t nonce = 0; bool operator==(const Pong&) const = default; };
//
//   template <> struct members::Table<Pong> {
//     static constexpr std::string_view name = "Pong";                             // tag and rendering
//     static constexpr std::string_view expecting = "struct variant ServerMsg::Pong";  // error texts
//     static constexpr auto fields = std::tuple{members::required("nonce", &Pong::nonce)};
//   };
//
// and a whole file of it (an object, pretty-printed, every member always written):
//
//   auto record = members::decode_document<Prefs>(text);      // errors carry line and column
//   std::string text = members::encode_document(prefs, json::Layout::Pretty);
//
// Each field has a wire name, a pointer to the data member and a presence:
//   required            absent fails with "missing field `name`"; always written;
//   optional            std::optional<X>: absent or null is none; written only when it holds a value;
//                       in the array form it must stand in its place (null when none);
//   defaulted           absent takes the value-initialised default (0, false, empty, first enumerator);
//                       null is a type error; written only when it differs from the default; may be
//                       left off the end of the array form;
//   optional_defaulted  both: absent or null is none, and it may be left off the end of the array form;
//   always              absent keeps the value the record was made with (its default member
//                       initialiser: readers start from T{}); always written, an empty optional as
//                       null; may be left off the end of the array form. For files and views, whose
//                       readers want every key and whose defaults are not zeros;
//   secret              an `always` text rendered only by its length, `<6 bytes>` (a token).
// Defaults of `defaulted` are always the value-initialised member, so the C++ type's default member
// initialisers must give exactly those values.
//
// JSON has no form for a float that is not finite. Such a float member is written as its value in T{},
// or as null when the table says `static constexpr bool non_finite_null = true;` (views); a float
// inside a collection as the field's `non_finite_as` value, or as null when the field gives none:
//   members::always("gains", &Prefs::gains).non_finite_as(1.0)
//
// Member types:
//   std::uint8_t/16/32/64, std::int8_t/16/32/64  a JSON integer in range ("u8", "i32" in texts);
//   float, double     any JSON number ("f32", "f64"); a float is rounded to the nearest float, one
//                     beyond the float range becomes an infinity; written by its shortest digits;
//   bool, std::string;
//   std::vector<X>, std::set<X>         a JSON array (a set written in its order, duplicates merged);
//   std::map<std::string, X>            a JSON object (written in key order; a name given twice keeps
//                                       its last value);
//   std::optional<X>                    null is none;
//   Pair                                two unsigned 32-bit numbers in an array;
//   Usize                               a JSON integer from 0 to 2^64-1 ("usize" in texts);
//   std::pair<A, B>                     a JSON array of exactly two: A, then B;
//   the enumerations of proto/enums.h   a string, or a map with one key and a unit value (any enum with
//                                       control::EnumNames);
//   string enumerations                 a string only: specialise `StringEnum<E>` with its `names`;
//   externally tagged enumerations      "name" for a case without payload, {"name": payload} for a
//                                       case with one: specialise `Tagged<T>` (see below);
//   every type that has a Table         records nest;
//   types with a `Rendering`            rendered only, in a form of their own (see below).
//
// Reading follows the control protocol's rules: in an object, undeclared names are skipped, a declared
// name seen twice fails with "duplicate field `{}`", the first failing value ends the reading, then the
// first required member missing (in declaration order) fails; in an array, elements are the members in
// declaration order, a missing member without a default fails with "invalid length {position}, expected
// {expecting} with N elements", and leftover elements fail with "invalid length {count}, expected N
// elements in sequence". Errors found here carry no position; `decode_document` adds them.
//
// Tagged unions of kinds (std::variant of table types) are read from whole lines by `decode_tagged` and
// written by `encode_tagged`: {"type":"Kind",...members} or ["Kind", ...members].
//
// `equal(a, b)` compares two records member by member through their tables (see Equality below), so
// a record's operator== can be its table.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "proto/debug_text.h"
#include "proto/enums.h"
#include "proto/json.h"
#include "runtime/try.h"

namespace dovrin::proto::members {

// A fixed pair of unsigned 32-bit numbers, written and read as a JSON array of exactly two.
using Pair = std::array<std::uint32_t, 2>;

// A position or count of the machine word: read and written like a u64, named "usize" in error texts.
struct Usize {
  std::uint64_t value = 0;
  bool operator==(const Usize&) const = default;
};

enum class Presence : std::uint8_t { Required, Optional, Defaulted, OptionalDefaulted, Always };

template <typename T, typename M>
struct Field {
  std::string_view name;
  M T::*member;
  Presence presence;
  // What a float inside this member's collections is written as when it is not finite; NaN: null.
  double non_finite = std::numeric_limits<double>::quiet_NaN();

  constexpr bool has_default() const {
    return presence == Presence::Defaulted || presence == Presence::OptionalDefaulted || presence == Presence::Always;
  }
  constexpr bool is_optional() const {
    return presence == Presence::Optional || presence == Presence::OptionalDefaulted;
  }
  constexpr Field non_finite_as(double value) const {
    Field f = *this;
    f.non_finite = value;
    return f;
  }
};

template <typename T, typename M>
constexpr Field<T, M> required(std::string_view name, M T::*member) {
  return {name, member, Presence::Required};
}
template <typename T, typename M>
constexpr Field<T, M> optional(std::string_view name, M T::*member) {
  return {name, member, Presence::Optional};
}
template <typename T, typename M>
constexpr Field<T, M> defaulted(std::string_view name, M T::*member) {
  return {name, member, Presence::Defaulted};
}
template <typename T, typename M>
constexpr Field<T, M> optional_defaulted(std::string_view name, M T::*member) {
  return {name, member, Presence::OptionalDefaulted};
}
template <typename T, typename M>
constexpr Field<T, M> always(std::string_view name, M T::*member) {
  return {name, member, Presence::Always};
}

// An `always` field whose text is a secret (a token): read and written like any other, rendered only by
// its length, `<6 bytes>`, never by its content. A writer of log texts tells it from the other fields
// by its type.
template <typename T, typename M>
struct SecretField : Field<T, M> {};

template <typename T, typename M>
constexpr SecretField<T, M> secret(std::string_view name, M T::*member) {
  static_assert(std::is_same_v<M, std::string>, "a secret is a text");
  return {{name, member, Presence::Always}};
}

template <typename F>
struct IsSecretField : std::false_type {};
template <typename T, typename M>
struct IsSecretField<SecretField<T, M>> : std::true_type {};

// Specialised for every record and kind (see the top of this file).
template <typename T>
struct Table;

template <typename T>
concept HasTable = requires {
  { Table<T>::name } -> std::convertible_to<std::string_view>;
  { Table<T>::expecting } -> std::convertible_to<std::string_view>;
  Table<T>::fields;
};

template <typename E>
concept NamedEnum = std::is_enum_v<E> && requires {
  control::EnumNames<E>::wire;
};

// A string enumeration: the values 0..N-1 of `E` are written as names[value] and read from exactly those
// strings; anything but a string fails with "invalid type: ..., expected a string".
//
//   template <> struct members::StringEnum<Speed> {
//     static constexpr std::array<std::string_view, 3> names{"slow", "normal", "fast"};
//   };
template <typename E>
struct StringEnum;

template <typename E>
concept StringEnumeration = std::is_enum_v<E> && requires {
  StringEnum<E>::names;
};

// One case of an externally tagged enumeration, written as the string "name": its alternative is made
// as A{}. In map form ({"name": ...}) it fails with "invalid type: map, expected {expecting}".
struct UnitCase {
  std::string_view name;
  std::string_view expecting;
};

// One case with a payload, written as {"name": payload}: the payload is the member `member` of its
// alternative A (a record when the member has a Table). As a bare string it fails with "invalid type:
// unit variant, expected {expecting}".
template <typename A, typename M>
struct ValueCase {
  std::string_view name;
  M A::*member;
  std::string_view expecting;
};

constexpr UnitCase unit_case(std::string_view name, std::string_view expecting) { return {name, expecting}; }
template <typename A, typename M>
constexpr ValueCase<A, M> value_case(std::string_view name, M A::*member, std::string_view expecting) {
  return {name, member, expecting};
}

// An externally tagged enumeration: a type T holding a std::variant (the member `variant`), whose
// alternatives are, in order, the `cases`. Reading takes the string of a unit case, or a map with
// exactly one key naming a case ("invalid value: map, expected map with a single key"); an unknown
// name fails with "unknown variant `x`, expected one of ..."; anything else with "invalid type: ...,
// expected string or map".
//
//   struct Pause {
//     struct Off {}; struct Until { std::uint64_t unix_secs = 0; };
//     std::variant<Off, Until> value;
//   };
//   template <> struct members::Tagged<Pause> {
//     static constexpr auto variant = &Pause::value;
//     static constexpr auto cases = std::tuple{
//         members::unit_case("off", "unit variant Pause::off"),
//         members::value_case("until", &Pause::Until::unix_secs, "struct variant Pause::Until")};
//   };
//
// gives "off" and {"until": 1700000000}.
template <typename T>
struct Tagged;

template <typename T>
concept ExternallyTagged = requires {
  Tagged<T>::variant;
  Tagged<T>::cases;
};

// A type that is only rendered, in a form of its own that no member table gives (a kind with its
// payload in braces, say): specialise `Rendering<M>` with `static void render(std::string&, const M&)`.
//
//   template <> struct members::Rendering<Gate> {
//     static void render(std::string& out, const Gate& g) { out += g.open ? "Open" : "Closed"; }
//   };
template <typename M>
struct Rendering;

template <typename M>
concept RenderedOnly = requires(std::string& out, const M& m) {
  Rendering<M>::render(out, m);
};

template <typename C>
struct IsUnitCase : std::is_same<C, UnitCase> {};

template <typename T>
struct IsVector : std::false_type {};
template <typename X>
struct IsVector<std::vector<X>> : std::true_type {};
template <typename T>
struct IsOptional : std::false_type {};
template <typename X>
struct IsOptional<std::optional<X>> : std::true_type {};
template <typename T>
struct IsSet : std::false_type {};
template <typename X>
struct IsSet<std::set<X>> : std::true_type {};
template <typename T>
struct IsStdPair : std::false_type {};
template <typename A, typename B>
struct IsStdPair<std::pair<A, B>> : std::true_type {};
template <typename T>
struct IsStringMap : std::false_type {};
template <typename X>
struct IsStringMap<std::map<std::string, X>> : std::true_type {};

// The names of the integer and float types in error texts.
template <typename M>
constexpr std::string_view number_name() {
  if constexpr (std::is_floating_point_v<M>) {
    return sizeof(M) == 4 ? "f32" : "f64";
  } else if constexpr (std::is_unsigned_v<M>) {
    return sizeof(M) == 1 ? "u8" : sizeof(M) == 2 ? "u16" : sizeof(M) == 4 ? "u32" : "u64";
  } else {
    return sizeof(M) == 1 ? "i8" : sizeof(M) == 2 ? "i16" : sizeof(M) == 4 ? "i32" : "i64";
  }
}

// Whether the array form or the object form is written for records and kinds.
enum class Form : std::uint8_t { Object, Array };

// ---------------------------------------------------------------------------------------------------
// Error texts

inline json::Error invalid_type(const json::Value& v, std::string_view expected) {
  return json::error("invalid type: " + json::describe(v) + ", expected " + std::string(expected));
}
inline json::Error invalid_value(std::string_view unexpected, std::string_view expected) {
  return json::error("invalid value: " + std::string(unexpected) + ", expected " + std::string(expected));
}
inline json::Error invalid_length(std::size_t len, std::string_view expected) {
  return json::error("invalid length " + std::to_string(len) + ", expected " + std::string(expected));
}
inline json::Error missing_field(std::string_view name) {
  return json::error("missing field `" + std::string(name) + "`");
}
inline json::Error duplicate_field(std::string_view name) {
  return json::error("duplicate field `" + std::string(name) + "`");
}
// "`a`", "`a` or `b`", or "one of `a`, `b`, `c`".
std::string one_of(const std::string_view* names, std::size_t count);
inline json::Error unknown_variant(std::string_view got, const std::string_view* names, std::size_t count) {
  return json::error("unknown variant `" + std::string(got) + "`, expected " + one_of(names, count));
}
// "{n} element(s) in sequence".
std::string elements_in_sequence(std::size_t n);
// "{expecting} with {n} element(s)".
std::string with_elements(std::string_view expecting, std::size_t n);

// ---------------------------------------------------------------------------------------------------
// Reading values

using Result = std::expected<void, json::Error>;

template <typename T>
Result read_record(json::Value& v, T& out);
template <typename M>
Result read_value(json::Value& v, M& out);

// A JSON number as a 32-bit float: the nearest float, an infinity from halfway past the largest float on.
inline float to_f32(double d) {
  constexpr double overflow = 0x1.ffffffp127;
  constexpr float largest = std::numeric_limits<float>::max();
  if (std::fabs(d) >= overflow)
    return d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  if (std::fabs(d) > static_cast<double>(largest)) return d > 0 ? largest : -largest;
  return static_cast<float>(d);
}

// The case an enumeration value names: a string, or a map with exactly one key (its value the payload).
struct NamedCase {
  const std::string* name = nullptr;
  json::Value* payload = nullptr;
};
inline std::expected<NamedCase, json::Error> named_case(json::Value& v) {
  if (v.is_string()) return NamedCase{&v.as_string(), nullptr};
  if (!v.is_object()) return std::unexpected(invalid_type(v, "string or map"));
  if (v.as_object().size() != 1) return std::unexpected(invalid_value("map", "map with a single key"));
  return NamedCase{&v.as_object().front().name, &v.as_object().front().value};
}

// The place of `name` among `names`, or "unknown variant `{name}`, expected ...".
template <std::size_t N>
std::expected<std::size_t, json::Error> case_index(std::string_view name,
                                                   const std::array<std::string_view, N>& names) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return i;
  }
  return std::unexpected(unknown_variant(name, names.data(), N));
}

template <typename T>
Result read_tagged(json::Value& v, T& out) {
  using Trait = Tagged<T>;
  constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(Trait::cases)>>;
  static_assert(n == std::variant_size_v<std::remove_cvref_t<decltype(out.*Trait::variant)>>,
                "one case per alternative");
  constexpr auto names =
      std::apply([](const auto&... c) { return std::array<std::string_view, n>{c.name...}; }, Trait::cases);
  const NamedCase named = TRY(named_case(v));
  json::Value* payload = named.payload;
  const std::size_t index = TRY(case_index(*named.name, names));
  Result r;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((index == I ? (
                             [&] {
                               const auto& c = std::get<I>(Trait::cases);
                               auto& variant = out.*Trait::variant;
                               if constexpr (IsUnitCase<std::remove_cvref_t<decltype(c)>>::value) {
                                 if (payload) {
                                   r = std::unexpected(invalid_type(v, c.expecting));
                                 } else {
                                   variant.template emplace<I>();
                                 }
                               } else if (!payload) {
                                 r = std::unexpected(
                                     json::error("invalid type: unit variant, expected " + std::string(c.expecting)));
                               } else {
                                 std::variant_alternative_t<I, std::remove_cvref_t<decltype(variant)>> alternative{};
                                 r = read_value(*payload, alternative.*(c.member));
                                 if (r) variant.template emplace<I>(std::move(alternative));
                               }
                             }(),
                             true)
                       : false) ||
           ...);
  }
  (std::make_index_sequence<n>{});
  return r;
}

// An unsigned integer member: a JSON integer from 0 to M's largest; `expected` names M in errors.
template <typename M>
Result read_unsigned(json::Value& v, M& out, std::string_view expected) {
  if (v.kind() == json::Kind::Unsigned) {
    if (v.as_unsigned() > std::numeric_limits<M>::max()) {
      return std::unexpected(invalid_value("integer `" + std::to_string(v.as_unsigned()) + "`", expected));
    }
    out = static_cast<M>(v.as_unsigned());
    return {};
  }
  if (v.kind() == json::Kind::Signed) {
    return std::unexpected(invalid_value("integer `" + std::to_string(v.as_signed()) + "`", expected));
  }
  return std::unexpected(invalid_type(v, expected));
}

// A signed integer member: a JSON integer within M's range.
template <typename M>
Result read_signed(json::Value& v, M& out) {
  constexpr std::string_view expected = number_name<M>();
  if (v.kind() == json::Kind::Unsigned) {
    if (v.as_unsigned() > static_cast<std::uint64_t>(std::numeric_limits<M>::max())) {
      return std::unexpected(invalid_value("integer `" + std::to_string(v.as_unsigned()) + "`", expected));
    }
    out = static_cast<M>(v.as_unsigned());
    return {};
  }
  if (v.kind() == json::Kind::Signed) {
    if (v.as_signed() < std::numeric_limits<M>::min()) {
      return std::unexpected(invalid_value("integer `" + std::to_string(v.as_signed()) + "`", expected));
    }
    out = static_cast<M>(v.as_signed());
    return {};
  }
  return std::unexpected(invalid_type(v, expected));
}

// A Pair or a std::pair: a JSON array of exactly two.
template <typename M>
Result read_two(json::Value& v, M& out) {
  if constexpr (std::is_same_v<M, Pair>) {
    if (!v.is_array()) return std::unexpected(invalid_type(v, "an array of length 2"));
    auto& items = v.as_array();
    for (std::size_t i = 0; i < 2; ++i) {
      if (i >= items.size()) return std::unexpected(invalid_length(i, "an array of length 2"));
      if (auto r = read_value(items[i], out[i]); !r) return r;
    }
    if (items.size() > 2) return std::unexpected(invalid_length(items.size(), elements_in_sequence(2)));
  } else {
    if (!v.is_array()) return std::unexpected(invalid_type(v, "a tuple of size 2"));
    auto& items = v.as_array();
    if (items.size() != 2) return std::unexpected(invalid_length(items.size(), "a tuple of size 2"));
    if (auto r = read_value(items[0], out.first); !r) return r;
    if (auto r = read_value(items[1], out.second); !r) return r;
  }
  return {};
}

// A vector or set from a JSON array, a map from a JSON object; what `out` held before is dropped.
template <typename M>
Result read_collection(json::Value& v, M& out) {
  if constexpr (IsVector<M>::value) {
    if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
    auto& items = v.as_array();
    out.clear();
    out.reserve(items.size());
    for (auto& item : items) {
      out.emplace_back();
      if (auto r = read_value(item, out.back()); !r) return r;
    }
  } else if constexpr (IsSet<M>::value) {
    if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
    out.clear();
    for (auto& item : v.as_array()) {
      typename M::value_type element{};
      if (auto r = read_value(item, element); !r) return r;
      out.insert(std::move(element));
    }
  } else {
    static_assert(IsStringMap<M>::value);
    if (!v.is_object()) return std::unexpected(invalid_type(v, "a map"));
    out.clear();
    for (auto& m : v.as_object()) {
      typename M::mapped_type element{};
      if (auto r = read_value(m.value, element); !r) return r;
      out.insert_or_assign(std::move(m.name), std::move(element));
    }
  }
  return {};
}

// A protocol enumeration (a string or a one-key map with a unit value) or a string enumeration.
template <typename M>
Result read_enumeration(json::Value& v, M& out) {
  if constexpr (NamedEnum<M>) {
    const NamedCase named = TRY(named_case(v));
    const std::size_t index = TRY(case_index(*named.name, control::EnumNames<M>::wire));
    const json::Value* unit = named.payload;
    if (unit && !unit->is_null() && !(unit->is_object() && unit->as_object().empty())) {
      return std::unexpected(invalid_type(*unit, "unit"));
    }
    out = static_cast<M>(index);
  } else {
    if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
    out = static_cast<M>(TRY(case_index(v.as_string(), StringEnum<M>::names)));
  }
  return {};
}

template <typename M>
Result read_value(json::Value& v, M& out) {
  if constexpr (std::is_same_v<M, bool>) {
    if (!v.is_bool()) return std::unexpected(invalid_type(v, "a boolean"));
    out = v.as_bool();
  } else if constexpr (std::is_integral_v<M> && std::is_unsigned_v<M>) {
    return read_unsigned(v, out, number_name<M>());
  } else if constexpr (std::is_integral_v<M>) {
    return read_signed(v, out);
  } else if constexpr (std::is_floating_point_v<M>) {
    if (!v.is_number()) return std::unexpected(invalid_type(v, number_name<M>()));
    if constexpr (sizeof(M) == 4) {
      out = to_f32(v.as_double());
    } else {
      out = v.as_double();
    }
  } else if constexpr (std::is_same_v<M, std::string>) {
    if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
    out = std::move(v.as_string());
  } else if constexpr (std::is_same_v<M, Usize>) {
    return read_unsigned(v, out.value, "usize");
  } else if constexpr (std::is_same_v<M, Pair> || IsStdPair<M>::value) {
    return read_two(v, out);
  } else if constexpr (IsVector<M>::value || IsSet<M>::value || IsStringMap<M>::value) {
    return read_collection(v, out);
  } else if constexpr (IsOptional<M>::value) {
    if (v.is_null()) {
      out.reset();
    } else {
      out.emplace();
      if (auto r = read_value(v, *out); !r) return r;
    }
  } else if constexpr (NamedEnum<M> || StringEnumeration<M>) {
    return read_enumeration(v, out);
  } else if constexpr (ExternallyTagged<M>) {
    return read_tagged(v, out);
  } else {
    static_assert(HasTable<M>, "member type has no reader");
    return read_record(v, out);
  }
  return {};
}

// ---------------------------------------------------------------------------------------------------
// Reading records and kinds

template <typename T, std::size_t... I>
Result read_field_at(std::size_t index, json::Value& v, T& out, std::index_sequence<I...>) {
  Result r;
  if constexpr (sizeof...(I) > 0) {
    (void)((index == I ? (r = read_value(v, out.*(std::get<I>(Table<T>::fields).member)), true) : false) || ...);
  } else {
    (void)index, (void)v, (void)out;
  }
  return r;
}

// Reads the members of T from the members of an object (any order, undeclared names skipped).
template <typename T>
Result read_object(std::vector<json::Member>& members, T& out) {
  constexpr auto& fields = Table<T>::fields;
  constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
  static_assert(n <= 64);
  constexpr auto names =
      std::apply([](const auto&... f) { return std::array<std::string_view, n>{f.name...}; }, fields);
  std::uint64_t seen = 0;
  for (auto& m : members) {
    std::size_t index = n;
    for (std::size_t i = 0; i < n; ++i) {
      if (names[i] == m.name) {
        index = i;
        break;
      }
    }
    if (index == n) continue;
    if (seen & (std::uint64_t{1} << index)) return std::unexpected(duplicate_field(names[index]));
    seen |= std::uint64_t{1} << index;
    if (auto r = read_field_at(index, m.value, out, std::make_index_sequence<n>{}); !r) return r;
  }
  constexpr auto presences =
      std::apply([](const auto&... f) { return std::array<Presence, n>{f.presence...}; }, fields);
  std::optional<std::string_view> missing;
  for (std::size_t i = 0; i < n && !missing; ++i) {
    if (presences[i] == Presence::Required && !(seen & (std::uint64_t{1} << i))) missing = names[i];
  }
  if (missing) return std::unexpected(missing_field(*missing));
  return {};
}

// Reads the members of T from the elements of an array, by position.
template <typename T>
Result read_array(std::vector<json::Value>& items, T& out) {
  constexpr auto& fields = Table<T>::fields;
  constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
  Result r;
  std::size_t i = 0;
  std::apply(
      [&](const auto&... f) {
        (([&] {
           if (!r) return;
           if (i < items.size()) {
             r = read_value(items[i], out.*(f.member));
           } else if (!f.has_default()) {
             r = std::unexpected(invalid_length(i, with_elements(Table<T>::expecting, n)));
           }
           ++i;
         }()),
         ...);
      },
      fields);
  if (!r) return r;
  if (items.size() > n) return std::unexpected(invalid_length(items.size(), elements_in_sequence(n)));
  return {};
}

template <typename T>
Result read_record(json::Value& v, T& out) {
  if (v.is_object()) return read_object(v.as_object(), out);
  if (v.is_array()) return read_array(v.as_array(), out);
  return std::unexpected(invalid_type(v, Table<T>::expecting));
}

// ---------------------------------------------------------------------------------------------------
// Writing

template <typename T>
void write_record(json::Writer& w, const T& value, Form form, std::string_view tag = {});

template <typename M>
void write_value(json::Writer& w, const M& v, Form form, double non_finite = std::numeric_limits<double>::quiet_NaN());

// Writes an externally tagged value: its case's name, or {"name": payload} for a case with one.
template <typename M>
void write_tagged(json::Writer& w, const M& v, Form form, double non_finite) {
  const auto& variant = v.*Tagged<M>::variant;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((variant.index() == I ? (
                                       [&] {
                                         const auto& c = std::get<I>(Tagged<M>::cases);
                                         if constexpr (IsUnitCase<std::remove_cvref_t<decltype(c)>>::value) {
                                           w.string(c.name);
                                         } else {
                                           w.begin_object();
                                           w.key(c.name);
                                           write_value(w, std::get<I>(variant).*(c.member), form, non_finite);
                                           w.end_object();
                                         }
                                       }(),
                                       true)
                                 : false) ||
           ...);
  }
  (std::make_index_sequence<std::variant_size_v<std::remove_cvref_t<decltype(variant)>>>{});
}

// Writes a member's value. `non_finite` is what a float that is not finite is written as (NaN: null).
template <typename M>
void write_value(json::Writer& w, const M& v, Form form, double non_finite) {
  if constexpr (std::is_same_v<M, bool>) {
    w.boolean(v);
  } else if constexpr (std::is_integral_v<M> && std::is_unsigned_v<M>) {
    w.unsigned_number(v);
  } else if constexpr (std::is_integral_v<M>) {
    w.signed_number(v);
  } else if constexpr (std::is_floating_point_v<M>) {
    const M finite = std::isfinite(v) ? v : static_cast<M>(non_finite);
    if constexpr (sizeof(M) == 4) {
      w.f32_number(finite);
    } else {
      w.float_number(finite);
    }
  } else if constexpr (std::is_same_v<M, std::string>) {
    w.string(v);
  } else if constexpr (std::is_same_v<M, Usize>) {
    w.unsigned_number(v.value);
  } else if constexpr (std::is_same_v<M, Pair>) {
    w.begin_array();
    w.unsigned_number(v[0]);
    w.unsigned_number(v[1]);
    w.end_array();
  } else if constexpr (IsStdPair<M>::value) {
    w.begin_array();
    write_value(w, v.first, form, non_finite);
    write_value(w, v.second, form, non_finite);
    w.end_array();
  } else if constexpr (IsVector<M>::value || IsSet<M>::value) {
    w.begin_array();
    for (const auto& item : v) write_value(w, item, form, non_finite);
    w.end_array();
  } else if constexpr (IsStringMap<M>::value) {
    w.begin_object();
    for (const auto& [name, item] : v) {
      w.key(name);
      write_value(w, item, form, non_finite);
    }
    w.end_object();
  } else if constexpr (IsOptional<M>::value) {
    if (v) {
      write_value(w, *v, form, non_finite);
    } else {
      w.null();
    }
  } else if constexpr (NamedEnum<M>) {
    w.string(control::wire_name(v));
  } else if constexpr (StringEnumeration<M>) {
    w.string(StringEnum<M>::names[static_cast<std::size_t>(v)]);
  } else if constexpr (ExternallyTagged<M>) {
    write_tagged(w, v, form, non_finite);
  } else {
    static_assert(HasTable<M>, "member type has no writer");
    write_record(w, v, form);
  }
}

// Whether the table of T writes a member float that is not finite as null.
template <typename T>
constexpr bool non_finite_null() {
  if constexpr (requires { Table<T>::non_finite_null; }) {
    return Table<T>::non_finite_null;
  } else {
    return false;
  }
}

// Writes one member of a record: a float that is not finite as its value in T{}, or as null.
template <typename T, typename M>
void write_member(json::Writer& w, const T& record, const Field<T, M>& f, Form form) {
  const M& v = record.*(f.member);
  if constexpr (std::is_floating_point_v<M>) {
    if (!std::isfinite(v)) {
      if constexpr (non_finite_null<T>()) return w.null();
      return write_value(w, T{}.*(f.member), form);
    }
  }
  write_value(w, v, form, f.non_finite);
}

// Whether the object form leaves this member out: an optional one that is none, a defaulted one that
// holds its default.
template <typename T, typename M>
bool left_out(const Field<T, M>& f, const M& v) {
  if constexpr (IsOptional<M>::value) {
    if (f.is_optional()) return !v.has_value();
  }
  if (f.presence == Presence::Defaulted) return v == M{};
  return false;
}

// Writes a record or kind; with a tag, "type" (object form) or the first element (array form) holds it.
template <typename T>
void write_record(json::Writer& w, const T& value, Form form, std::string_view tag) {
  if (form == Form::Object) {
    w.begin_object();
    if (!tag.empty()) {
      w.key("type");
      w.string(tag);
    }
    std::apply(
        [&](const auto&... f) {
          ((left_out(f, value.*(f.member)) ? void() : (w.key(f.name), write_member(w, value, f, form))), ...);
        },
        Table<T>::fields);
    w.end_object();
  } else {
    w.begin_array();
    if (!tag.empty()) w.string(tag);
    std::apply([&](const auto&... f) { (write_member(w, value, f, form), ...); }, Table<T>::fields);
    w.end_array();
  }
}

// Whether the table of T has a member whose wire name is `name`.
template <typename T>
bool has_member(std::string_view name) {
  return std::apply([&](const auto&... f) { return ((f.name == name) || ...); }, Table<T>::fields);
}

// Writes the value of `record`'s member whose wire name is `name`, as `write_record` writes it (an
// absent optional as null); false, writing nothing, when the table has no such member.
template <typename T>
bool write_member_named(json::Writer& w, const T& record, std::string_view name, Form form = Form::Object) {
  return std::apply(
      [&](const auto&... f) { return ((f.name == name ? (write_member(w, record, f, form), true) : false) || ...); },
      Table<T>::fields);
}

// ---------------------------------------------------------------------------------------------------
// Equality

template <typename T>
bool equal(const T& a, const T& b);

// Floats numerically (0.0 equals -0.0, a NaN equals nothing, itself included); lists by length, then
// element by element; optionals when both are absent or both hold equal values; records through their
// tables; everything else by its own ==.
template <typename M>
bool equal_value(const M& a, const M& b) {
  if constexpr (IsVector<M>::value) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!equal_value<typename M::value_type>(a[i], b[i])) return false;
    }
    return true;
  } else if constexpr (IsOptional<M>::value) {
    if (a.has_value() != b.has_value()) return false;
    return !a || equal_value(*a, *b);
  } else if constexpr (IsStdPair<M>::value) {
    return equal_value(a.first, b.first) && equal_value(a.second, b.second);
  } else if constexpr (HasTable<M>) {
    return equal(a, b);
  } else {
    return a == b;
  }
}

// Whether every member the table of T declares is equal in `a` and `b` (stops at the first that is not).
template <typename T>
bool equal(const T& a, const T& b) {
  return std::apply([&](const auto&... f) { return (equal_value(a.*(f.member), b.*(f.member)) && ...); },
                    Table<T>::fields);
}

// ---------------------------------------------------------------------------------------------------
// Debug rendering

template <typename T>
void render_record(std::string& out, const T& value);

template <typename M>
void render_value(std::string& out, const M& v);

// Renders an externally tagged value: its case's name, with its payload in parentheses when it has one.
template <typename M>
void render_tagged(std::string& out, const M& v) {
  const auto& variant = v.*Tagged<M>::variant;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((variant.index() == I ? (
                                       [&] {
                                         const auto& c = std::get<I>(Tagged<M>::cases);
                                         out += c.name;
                                         if constexpr (!IsUnitCase<std::remove_cvref_t<decltype(c)>>::value) {
                                           out.push_back('(');
                                           render_value(out, std::get<I>(variant).*(c.member));
                                           out.push_back(')');
                                         }
                                       }(),
                                       true)
                                 : false) ||
           ...);
  }
  (std::make_index_sequence<std::variant_size_v<std::remove_cvref_t<decltype(variant)>>>{});
}

// Renders a vector as [a, b], a set as {a, b} and a map as {"name": a}.
template <typename M>
void render_collection(std::string& out, const M& v) {
  constexpr bool braces = IsSet<M>::value || IsStringMap<M>::value;
  out.push_back(braces ? '{' : '[');
  bool first = true;
  for (const auto& item : v) {
    if (!first) out += ", ";
    first = false;
    if constexpr (IsStringMap<M>::value) {
      append_debug_text(out, item.first);
      out += ": ";
      render_value(out, item.second);
    } else {
      render_value(out, item);
    }
  }
  out.push_back(braces ? '}' : ']');
}

template <typename M>
void render_value(std::string& out, const M& v) {
  if constexpr (std::is_same_v<M, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_integral_v<M> && std::is_unsigned_v<M>) {
    json::write_unsigned(out, v);
  } else if constexpr (std::is_integral_v<M>) {
    json::write_signed(out, v);
  } else if constexpr (std::is_floating_point_v<M>) {
    out += json::describe_float(sizeof(M) == 4 ? json::widen_f32(static_cast<float>(v)) : static_cast<double>(v));
  } else if constexpr (std::is_same_v<M, std::string>) {
    append_debug_text(out, v);
  } else if constexpr (std::is_same_v<M, Usize>) {
    json::write_unsigned(out, v.value);
  } else if constexpr (std::is_same_v<M, Pair>) {
    out.push_back('[');
    json::write_unsigned(out, v[0]);
    out += ", ";
    json::write_unsigned(out, v[1]);
    out.push_back(']');
  } else if constexpr (IsStdPair<M>::value) {
    out.push_back('(');
    render_value(out, v.first);
    out += ", ";
    render_value(out, v.second);
    out.push_back(')');
  } else if constexpr (IsVector<M>::value || IsSet<M>::value || IsStringMap<M>::value) {
    render_collection(out, v);
  } else if constexpr (IsOptional<M>::value) {
    if (v) {
      out += "Some(";
      render_value(out, *v);
      out.push_back(')');
    } else {
      out += "None";
    }
  } else if constexpr (NamedEnum<M>) {
    out += control::debug_name(v);
  } else if constexpr (StringEnumeration<M>) {
    out += StringEnum<M>::names[static_cast<std::size_t>(v)];
  } else if constexpr (RenderedOnly<M>) {
    Rendering<M>::render(out, v);
  } else if constexpr (ExternallyTagged<M>) {
    render_tagged(out, v);
  } else {
    static_assert(HasTable<M>, "member type has no rendering");
    render_record(out, v);
  }
}

// "Name { a: 1, b: \"x\" }", or the bare name when the type has no members.
template <typename T>
void render_record(std::string& out, const T& value) {
  out += Table<T>::name;
  constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(Table<T>::fields)>>;
  if constexpr (n > 0) {
    out += " { ";
    bool first = true;
    std::apply(
        [&](const auto&... f) {
          (([&] {
             if (!first) out += ", ";
             first = false;
             out += f.name;
             out += ": ";
             if constexpr (IsSecretField<std::remove_cvref_t<decltype(f)>>::value) {
               out.push_back('<');
               json::write_unsigned(out, (value.*(f.member)).size());
               out += " bytes>";
             } else {
               render_value(out, value.*(f.member));
             }
           }()),
           ...);
        },
        Table<T>::fields);
    out += " }";
  }
}

template <typename T>
std::string render(const T& value) {
  std::string out;
  render_value(out, value);
  return out;
}

// ---------------------------------------------------------------------------------------------------
// Tagged unions of kinds

// How a kind of a tagged union reads, writes and renders its body. The default uses the kind's own
// table; a kind that wraps a record (its members are the record's) specialises this.
template <typename K>
struct KindBody {
  static constexpr std::string_view name = Table<K>::name;
  static Result read_object(std::vector<json::Member>& m, K& out) { return members::read_object(m, out); }
  static Result read_array(std::vector<json::Value>& items, K& out) { return members::read_array(items, out); }
  static void write(json::Writer& w, const K& k, Form form) { write_record(w, k, form, name); }
  static void render(std::string& out, const K& k) { render_record(out, k); }
};

// The kind names of a variant, in declaration order.
template <typename Variant>
struct KindNames;
template <typename... K>
struct KindNames<std::variant<K...>> {
  static constexpr std::array<std::string_view, sizeof...(K)> names{KindBody<K>::name...};
};

// The name of the kind a variant holds.
template <typename Variant>
std::string_view kind_name(const Variant& v) {
  return KindNames<Variant>::names[v.index()];
}

// Writes one line: {"type":"Kind",...} (or ["Kind",...]) and a line feed, with members as the tables
// say; starts with room for 128 bytes.
template <typename Variant>
std::string encode_tagged(const Variant& msg, Form form = Form::Object) {
  std::string out;
  out.reserve(128);
  json::Writer w(out);
  std::visit([&](const auto& k) { KindBody<std::remove_cvref_t<decltype(k)>>::write(w, k, form); }, msg);
  out.push_back('\n');
  return out;
}

// The debug rendering of the kind a variant holds.
template <typename Variant>
std::string render_tagged(const Variant& msg) {
  std::string out;
  std::visit([&](const auto& k) { KindBody<std::remove_cvref_t<decltype(k)>>::render(out, k); }, msg);
  return out;
}

namespace detail {

// Collected members of a line: an object's members without the tag, or an array's elements after it.
struct Collected {
  bool is_array = false;
  std::vector<json::Member> members;
  std::vector<json::Value> items;
};

template <typename Variant, std::size_t I>
std::expected<Variant, json::Error> read_kind(Collected& c) {
  using K = std::variant_alternative_t<I, Variant>;
  K k{};
  TRY(c.is_array ? KindBody<K>::read_array(c.items, k) : KindBody<K>::read_object(c.members, k));
  return Variant(std::in_place_index<I>, std::move(k));
}

// Scans a line up to its kind: the tag is read as soon as it is met. Returns the kind's index.
std::expected<std::size_t, json::Error> scan_tagged(json::Reader& reader, std::string_view enum_name,
                                                    const std::string_view* names, std::size_t count, Collected& c);

}  // namespace detail

// Reads one line holding a kind of `Variant`, tagged by "type" (object form) or by the first element
// (array form). `enum_name` names the union in texts ("ServerMsg"). The line end ("\n", then "\r") is
// dropped first. Errors: the scanner's (with position), the tag's (with position), the kind's member
// reader's (without), then "trailing characters" (with position).
template <typename Variant>
std::expected<Variant, json::Error> decode_tagged(std::string_view line, std::string_view enum_name) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  constexpr auto& names = KindNames<Variant>::names;
  json::Reader reader(line);
  detail::Collected collected;
  const std::size_t index = TRY(detail::scan_tagged(reader, enum_name, names.data(), names.size(), collected));
  using Reader = std::expected<Variant, json::Error> (*)(detail::Collected&);
  static constexpr auto readers = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Reader, sizeof...(I)>{&detail::read_kind<Variant, I>...};
  }
  (std::make_index_sequence<std::variant_size_v<Variant>>{});
  auto msg = readers[index](collected);
  if (!msg) return msg;
  TRY(reader.end());
  return msg;
}

// ---------------------------------------------------------------------------------------------------
// Documents: a whole text holding one record in the object form (files, views)

// Writes `value` as a whole text in the object form, without a final line break.
template <typename T>
std::string encode_document(const T& value, json::Layout layout = json::Layout::Compact) {
  std::string out;
  json::Writer w(out, layout);
  write_record(w, value, Form::Object);
  return out;
}

// Reads a whole text holding one object into a T made as T{}, member by member as `read_object` does,
// while the text is scanned, so that every error carries a line and column: the scanner's own where it
// stopped; "invalid type: ..., expected {expecting}" for a text that is not an object, at its start;
// "duplicate field `{}`" just after the repeated name; a member's error at the start of that member's
// value; a missing required member just after the object. Nothing but whitespace may follow.
template <typename T>
std::expected<T, json::Error> decode_document(std::string_view text) {
  constexpr auto& fields = Table<T>::fields;
  constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
  static_assert(n <= 64);
  constexpr auto names =
      std::apply([](const auto&... f) { return std::array<std::string_view, n>{f.name...}; }, fields);
  const auto placed = [](json::Error where, json::Error what) {
    where.message = std::move(what.message);
    return std::unexpected(std::move(where));
  };

  json::Reader reader(text);
  auto first_byte = reader.peek();
  if (!first_byte) return std::unexpected(reader.error_at_next("EOF while parsing a value"));
  if (*first_byte != '{') {
    json::Error at = reader.error_at_next({});
    const json::Value value = TRY(reader.value());
    return placed(std::move(at), invalid_type(value, Table<T>::expecting));
  }
  TRY(reader.open());

  T out{};
  std::uint64_t seen = 0;
  for (bool first = true;; first = false) {
    const std::optional<std::string> key = TRY(reader.next_key(first));
    if (!key) break;
    json::Error key_at = reader.error_at_current({});
    TRY(reader.colon());
    std::size_t index = 0;
    while (index < n && names[index] != *key) ++index;
    if (index < n && (seen & (std::uint64_t{1} << index)))
      return placed(std::move(key_at), duplicate_field(names[index]));
    json::Error value_at = reader.error_at_next({});
    json::Value value = TRY(reader.value());
    if (index == n) continue;  // not ours: skipped with its value
    seen |= std::uint64_t{1} << index;
    if (auto r = read_field_at(index, value, out, std::make_index_sequence<n>{}); !r) {
      return placed(std::move(value_at), std::move(r.error()));
    }
  }
  constexpr auto presences =
      std::apply([](const auto&... f) { return std::array<Presence, n>{f.presence...}; }, fields);
  for (std::size_t i = 0; i < n; ++i) {
    if (presences[i] == Presence::Required && !(seen & (std::uint64_t{1} << i))) {
      return placed(reader.error_at_current({}), missing_field(names[i]));
    }
  }
  TRY(reader.end());
  return out;
}

}  // namespace dovrin::proto::members
