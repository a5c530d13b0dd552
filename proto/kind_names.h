#pragma once
// The two names of one kind of a tagged union, derived from its C++ type, for a member table to
// inherit instead of typing them:
//
//   template <> struct members::Table<control::server::Pong> : members::KindNamesOf<"ServerMsg", control::server::Pong> {
//     static constexpr auto fields = std::tuple{members::required("nonce", &control::server::Pong::nonce)};
//   };
//
// gives `name` "Pong" (the tag and the rendering) and `expecting` "struct variant ServerMsg::Pong"
// (error texts). With `Spelling::LowerFirst` the name starts in lower case: a page action's "setMuted".
// A record's table inherits `RecordNamesOf<R>`: "UserInfo" and "struct UserInfo".

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "runtime/type_name.h"

namespace dovrin::proto::members {

// A text that can be a template argument: `KindNamesOf<"Action", A>`.
template <std::size_t N>
struct Literal {
  char text[N]{};
  constexpr Literal(const char (&s)[N]) { std::copy_n(s, N, text); }  // NOLINT: implicit on purpose
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// How a kind's name is spelt from its type's name.
enum class Spelling {
  AsDeclared,  // "SetMuted"
  LowerFirst,  // "setMuted"
};

namespace detail {

template <std::size_t N>
struct FixedText {
  std::array<char, N> chars{};
  constexpr std::string_view view() const { return {chars.data(), N}; }
};

template <typename K, Spelling spelling>
constexpr auto spelt_name() {
  constexpr std::string_view name = rt::type_name<K>();
  FixedText<name.size()> out;
  std::ranges::copy(name, out.chars.begin());
  if (spelling == Spelling::LowerFirst && out.chars[0] >= 'A' && out.chars[0] <= 'Z') out.chars[0] += 'a' - 'A';
  return out;
}

template <Literal Union, typename K>
constexpr auto expecting_text() {
  constexpr std::string_view prefix = "struct variant ";
  constexpr std::string_view outer = Union.view();
  constexpr std::string_view name = rt::type_name<K>();
  FixedText<prefix.size() + outer.size() + 2 + name.size()> out;
  auto at = std::ranges::copy(prefix, out.chars.begin()).out;
  at = std::ranges::copy(outer, at).out;
  at = std::ranges::copy(std::string_view("::"), at).out;
  std::ranges::copy(name, at);
  return out;
}

template <typename K, Spelling spelling>
inline constexpr auto kSpeltName = spelt_name<K, spelling>();
template <Literal Union, typename K>
inline constexpr auto kExpecting = expecting_text<Union, K>();

template <typename R>
constexpr auto record_text() {
  constexpr std::string_view prefix = "struct ";
  constexpr std::string_view name = rt::type_name<R>();
  FixedText<prefix.size() + name.size()> out;
  std::ranges::copy(name, std::ranges::copy(prefix, out.chars.begin()).out);
  return out;
}

template <typename R>
inline constexpr auto kRecordExpecting = record_text<R>();

}  // namespace detail

// `name` and `expecting` of kind `K` of the tagged union called `Union` in error texts.
template <Literal Union, typename K, Spelling spelling = Spelling::AsDeclared>
struct KindNamesOf {
  static constexpr std::string_view name = detail::kSpeltName<K, spelling>.view();
  static constexpr std::string_view expecting = detail::kExpecting<Union, K>.view();
};

// `name` and `expecting` of the record `R`.
template <typename R>
struct RecordNamesOf {
  static constexpr std::string_view name = rt::type_name<R>();
  static constexpr std::string_view expecting = detail::kRecordExpecting<R>.view();
};

}  // namespace dovrin::proto::members
