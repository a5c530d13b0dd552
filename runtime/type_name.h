#pragma once
// The name of a class type as the compiler spells it, known at compile time: for tables that must list
// the alternatives of a variant by name without a hand-kept copy of them.
//
//   struct Event { struct Tick {}; };
//   static_assert(rt::type_name<Event::Tick>() == "Tick");
//   static_assert(rt::qualified_type_name<Event::Tick>() == "Event::Tick");  // at namespace scope
//
// Meant for plain (non-template) class types: the unqualified name is whatever follows the last "::".

#include <string_view>

namespace dovrin::rt {
namespace detail {

template <typename T>
constexpr std::string_view signature() {
  return __PRETTY_FUNCTION__;  // "... [with T = ns::Type; ...]" (GCC) or "... [T = ns::Type]" (Clang)
}

}  // namespace detail

// The fully qualified name of `T` ("dovrin::appcore::Event::Tick").
template <typename T>
constexpr std::string_view qualified_type_name() {
  constexpr std::string_view text = detail::signature<T>();
  constexpr std::string_view marker = "T = ";
  constexpr std::size_t start = text.find(marker) + marker.size();
  constexpr std::size_t end = text.find_first_of(";]", start);
  static_assert(text.find(marker) != std::string_view::npos && end != std::string_view::npos,
                "unknown compiler signature form");
  return text.substr(start, end - start);
}

// The name of `T` without its namespaces and enclosing classes ("Tick").
template <typename T>
constexpr std::string_view type_name() {
  constexpr std::string_view qualified = qualified_type_name<T>();
  constexpr std::size_t last = qualified.rfind("::");
  return last == std::string_view::npos ? qualified : qualified.substr(last + 2);
}

}  // namespace dovrin::rt
