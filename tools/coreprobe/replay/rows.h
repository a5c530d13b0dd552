#pragma once
// Reading a variant from its positional form [name, fields...] with the rows of event_rows.h.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "tools/coreprobe/replay/event_rows.h"
#include "tools/coreprobe/replay/forms.h"

namespace dovrin::coreprobe {

template <typename T, typename M>
Status read_field(json::Value& v, T& out, M T::*member) {
  return read_arg(v, out.*member);
}
template <typename T>
Status read_field(json::Value& v, T& out, Whole) {
  return read_arg(v, out);
}

template <typename T, typename M>
void write_field(json::Writer& w, const T& value, M T::*member) {
  write_arg(w, value.*member);
}
template <typename T>
void write_field(json::Writer& w, const T& value, Whole) {
  write_arg(w, value);
}

// Writes [name, fields...] of `value` by the rows `row_of(static_cast<T*>(nullptr))` of its alternative.
template <typename Variant, typename RowOf>
void write_variant_named(json::Writer& w, std::string_view name, const Variant& value, RowOf row_of) {
  w.begin_array();
  w.string(name);
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        std::apply([&](const auto&... f) { (write_field(w, v, f), ...); }, row_of(static_cast<T*>(nullptr)));
      },
      value);
  w.end_array();
}

// Reads items[1..] into the fields of `out` named by `row`; the count must match exactly.
template <typename T, typename Row>
Status read_row(json::Value::Array& items, T& out, const Row& row, std::string_view name) {
  constexpr std::size_t n = std::tuple_size_v<Row>;
  const std::size_t given = items.size() - 1;
  if (given != n) return std::unexpected(fmt::format("{} takes {} field(s), got {}", name, n, given));
  Status status;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((status = read_field(items[I + 1], out, std::get<I>(row)),
            status
                ? true
                : (status = std::unexpected(fmt::format("field {} of {}: {}", I + 1, name, status.error())), false)) &&
           ...);
  }
  (std::make_index_sequence<n>{});
  return status;
}

// The alternative of `Variant` whose name (by `name_of`) is `name`, read from items[1..] by the row
// `row_of(static_cast<T*>(nullptr))` of that alternative.
template <typename Variant, typename NameOf, typename RowOf>
std::expected<Variant, std::string> read_variant_named(std::string_view name, json::Value::Array& items, NameOf name_of,
                                                       RowOf row_of, std::string_view kind) {
  std::optional<std::expected<Variant, std::string>> result;
  auto read_one = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
    using T = std::variant_alternative_t<I, Variant>;
    if constexpr (!std::is_default_constructible_v<T>) {
      // No row can fill it: the caller reads such an alternative itself.
      result.emplace(std::unexpected(fmt::format("{} is not read by rows", name)));
    } else {
      T value{};
      if (auto s = read_row(items, value, row_of(static_cast<T*>(nullptr)), name); !s) {
        result.emplace(std::unexpected(std::move(s.error())));
      } else {
        result.emplace(Variant(std::in_place_index<I>, std::move(value)));
      }
    }
  };
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)(((name_of(I) == name) ? (read_one(std::integral_constant<std::size_t, I>{}), true) : false) || ...);
  }
  (std::make_index_sequence<std::variant_size_v<Variant>>{});
  if (!result) return std::unexpected(fmt::format("unknown {} `{}`", kind, name));
  return std::move(*result);
}

}  // namespace dovrin::coreprobe
