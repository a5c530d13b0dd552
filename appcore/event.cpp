/*
 * Holds the single definitions of how events are copied, moved and destroyed, and builds at
 * compile time a table of variant names indexed by variant number.
 */
#include "appcore/event.h"

#include <utility>

#include "runtime/type_name.h"

namespace dovrin::appcore {
namespace {

// The names of the variants, taken from their types in the variant's order.
constexpr auto kNames = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<std::string_view, Event::kCount>{rt::type_name<std::variant_alternative_t<I, Event::Variant>>()...};
}
(std::make_index_sequence<Event::kCount>{});

}  // namespace

std::string_view Event::name_of(std::size_t index) {
  // The bound also covers a variant left without a value, whose index is the largest std::size_t.
  return index < kNames.size() ? kNames[index] : std::string_view();
}

std::string_view Event::name() const { return name_of(index()); }

Event::Event(const Event& other) = default;
Event::Event(Event&& other) noexcept = default;
Event& Event::operator=(const Event& other) = default;
Event& Event::operator=(Event&& other) noexcept = default;
Event::~Event() = default;

}  // namespace dovrin::appcore
