#pragma once
// Declarative member tables: one table per message kind or record drives its object reader, its array
// reader, its writer and its debug rendering.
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
// Each field has a wire name, a pointer to the data member and a presence:
//   required            absent fails with "missing field `name`"; always written;
//   optional            std::optional<X>: absent or null is none; written only when it holds a value;
//                       in the array form it must stand in its place (null when none);
//   defaulted           absent takes the value-initialised default (0, false, empty, first enumerator);
//                       null is a type error; written only when it differs from the default; may be
//                       left off the end of the array form;
//   optional_defaulted  both: absent or null is none, and it may be left off the end of the array form.
// Defaults are always the value-initialised member, so the C++ type's default member initialisers must
// give exactly those values.
//
// Member types: std::uint8_t/16/32/64, bool, std::string, std::vector<X>, std::optional<X>, a pair
// `Pair` (two unsigned 32-bit numbers), the enumerations of proto/enums.h (any enum with EnumNames),
// and every type that has a Table (records nest).
//
// Reading follows the control protocol's rules: in an object, undeclared names are skipped, a declared
// name seen twice fails with "duplicate field `{}`", the first failing value ends the reading, then the
// first required member missing (in declaration order) fails; in an array, elements are the members in
// declaration order, a missing member without a default fails with "invalid length {position}, expected
// {expecting} with N elements", and leftover elements fail with "invalid length {count}, expected N
// elements in sequence". Errors found here carry no position.
//
// Tagged unions of kinds (std::variant of table types) are read from whole lines by `decode_tagged` and
// written by `encode_tagged`: {"type":"Kind",...members} or ["Kind", ...members].

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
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

namespace dovrin::proto::members {

// A fixed pair of unsigned 32-bit numbers, written and read as a JSON array of exactly two.
using Pair = std::array<std::uint32_t, 2>;

enum class Presence : std::uint8_t { Required, Optional, Defaulted, OptionalDefaulted };

template <typename T, typename M>
struct Field {
  std::string_view name;
  M T::*member;
  Presence presence;

  constexpr bool has_default() const { return presence == Presence::Defaulted || presence == Presence::OptionalDefaulted; }
  constexpr bool is_optional() const { return presence == Presence::Optional || presence == Presence::OptionalDefaulted; }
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
concept NamedEnum = std::is_enum_v<E> && requires { control::EnumNames<E>::wire; };

template <typename T>
struct IsVector : std::false_type {};
template <typename X>
struct IsVector<std::vector<X>> : std::true_type {};
template <typename T>
struct IsOptional : std::false_type {};
template <typename X>
struct IsOptional<std::optional<X>> : std::true_type {};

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
Result read_value(json::Value& v, M& out) {
  if constexpr (std::is_same_v<M, bool>) {
    if (!v.is_bool()) return std::unexpected(invalid_type(v, "a boolean"));
    out = v.as_bool();
  } else if constexpr (std::is_integral_v<M> && std::is_unsigned_v<M>) {
    constexpr std::string_view expected = sizeof(M) == 1 ? "u8" : sizeof(M) == 2 ? "u16" : sizeof(M) == 4 ? "u32" : "u64";
    if (v.kind() == json::Kind::Unsigned) {
      if (v.as_unsigned() > std::numeric_limits<M>::max()) {
        return std::unexpected(invalid_value("integer `" + std::to_string(v.as_unsigned()) + "`", expected));
      }
      out = static_cast<M>(v.as_unsigned());
    } else if (v.kind() == json::Kind::Signed) {
      return std::unexpected(invalid_value("integer `" + std::to_string(v.as_signed()) + "`", expected));
    } else {
      return std::unexpected(invalid_type(v, expected));
    }
  } else if constexpr (std::is_same_v<M, std::string>) {
    if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
    out = std::move(v.as_string());
  } else if constexpr (std::is_same_v<M, Pair>) {
    if (!v.is_array()) return std::unexpected(invalid_type(v, "an array of length 2"));
    auto& items = v.as_array();
    for (std::size_t i = 0; i < 2; ++i) {
      if (i >= items.size()) return std::unexpected(invalid_length(i, "an array of length 2"));
      if (auto r = read_value(items[i], out[i]); !r) return r;
    }
    if (items.size() > 2) return std::unexpected(invalid_length(items.size(), elements_in_sequence(2)));
  } else if constexpr (IsVector<M>::value) {
    if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
    auto& items = v.as_array();
    out.clear();
    out.reserve(items.size());
    for (auto& item : items) {
      out.emplace_back();
      if (auto r = read_value(item, out.back()); !r) return r;
    }
  } else if constexpr (IsOptional<M>::value) {
    if (v.is_null()) {
      out.reset();
    } else {
      out.emplace();
      if (auto r = read_value(v, *out); !r) return r;
    }
  } else if constexpr (NamedEnum<M>) {
    constexpr auto& names = control::EnumNames<M>::wire;
    const std::string* name = nullptr;
    const json::Value* unit = nullptr;
    if (v.is_string()) {
      name = &v.as_string();
    } else if (v.is_object()) {
      if (v.as_object().size() != 1) return std::unexpected(invalid_value("map", "map with a single key"));
      name = &v.as_object().front().name;
      unit = &v.as_object().front().value;
    } else {
      return std::unexpected(invalid_type(v, "string or map"));
    }
    std::size_t index = names.size();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == *name) index = i;
    }
    if (index == names.size()) return std::unexpected(unknown_variant(*name, names.data(), names.size()));
    if (unit && !unit->is_null() && !(unit->is_object() && unit->as_object().empty())) {
      return std::unexpected(invalid_type(*unit, "unit"));
    }
    out = static_cast<M>(index);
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
  constexpr auto names = std::apply([](const auto&... f) { return std::array<std::string_view, n>{f.name...}; }, fields);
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
  constexpr auto presences = std::apply([](const auto&... f) { return std::array<Presence, n>{f.presence...}; }, fields);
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
void write_value(json::Writer& w, const M& v, Form form) {
  if constexpr (std::is_same_v<M, bool>) {
    w.boolean(v);
  } else if constexpr (std::is_integral_v<M> && std::is_unsigned_v<M>) {
    w.unsigned_number(v);
  } else if constexpr (std::is_same_v<M, std::string>) {
    w.string(v);
  } else if constexpr (std::is_same_v<M, Pair>) {
    w.begin_array();
    w.unsigned_number(v[0]);
    w.unsigned_number(v[1]);
    w.end_array();
  } else if constexpr (IsVector<M>::value) {
    w.begin_array();
    for (const auto& item : v) write_value(w, item, form);
    w.end_array();
  } else if constexpr (IsOptional<M>::value) {
    if (v) {
      write_value(w, *v, form);
    } else {
      w.null();
    }
  } else if constexpr (NamedEnum<M>) {
    w.string(control::wire_name(v));
  } else {
    static_assert(HasTable<M>, "member type has no writer");
    write_record(w, v, form);
  }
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
          ((left_out(f, value.*(f.member)) ? void() : (w.key(f.name), write_value(w, value.*(f.member), form))), ...);
        },
        Table<T>::fields);
    w.end_object();
  } else {
    w.begin_array();
    if (!tag.empty()) w.string(tag);
    std::apply([&](const auto&... f) { (write_value(w, value.*(f.member), form), ...); }, Table<T>::fields);
    w.end_array();
  }
}

// ---------------------------------------------------------------------------------------------------
// Debug rendering

template <typename T>
void render_record(std::string& out, const T& value);

template <typename M>
void render_value(std::string& out, const M& v) {
  if constexpr (std::is_same_v<M, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_integral_v<M> && std::is_unsigned_v<M>) {
    json::write_unsigned(out, v);
  } else if constexpr (std::is_same_v<M, std::string>) {
    append_debug_text(out, v);
  } else if constexpr (std::is_same_v<M, Pair>) {
    out.push_back('[');
    json::write_unsigned(out, v[0]);
    out += ", ";
    json::write_unsigned(out, v[1]);
    out.push_back(']');
  } else if constexpr (IsVector<M>::value) {
    out.push_back('[');
    bool first = true;
    for (const auto& item : v) {
      if (!first) out += ", ";
      first = false;
      render_value(out, item);
    }
    out.push_back(']');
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
             render_value(out, value.*(f.member));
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
  Result r = c.is_array ? KindBody<K>::read_array(c.items, k) : KindBody<K>::read_object(c.members, k);
  if (!r) return std::unexpected(std::move(r.error()));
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
  auto index = detail::scan_tagged(reader, enum_name, names.data(), names.size(), collected);
  if (!index) return std::unexpected(std::move(index.error()));
  using Reader = std::expected<Variant, json::Error> (*)(detail::Collected&);
  static constexpr auto readers = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Reader, sizeof...(I)>{&detail::read_kind<Variant, I>...};
  }(std::make_index_sequence<std::variant_size_v<Variant>>{});
  auto msg = readers[*index](collected);
  if (!msg) return msg;
  if (auto end = reader.end(); !end) return std::unexpected(std::move(end.error()));
  return msg;
}

}  // namespace dovrin::proto::members
