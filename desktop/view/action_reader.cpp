/*
 * Turns a parsed JSON value into one alternative of the Action variant and writes an Action back
 * as a JSON array. read_dispatch picks out the "action" member and passes it to read_action, which
 * finds the tag, looks up its index and calls the reader for that kind from a table built at
 * compile time. The names, the reader table and the variant share one index order, so an index
 * found in one selects the matching entry in the others.
 */
#include "desktop/view/action_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <tuple>
#include <utility>
#include <vector>

#include "proto/members.h"
#include "runtime/try.h"

namespace dovrin::view {

namespace json = proto::json;
namespace members = proto::members;

namespace {

constexpr auto& kNames = members::KindNames<Action::Variant>::names;

using KindReader = std::expected<Action, std::string> (*)(std::vector<json::Member>*, std::vector<json::Value>*);

// One pointer is set and the other null, which tells the reader the form. For a kind with fields a
// null object means the array is read, so passing neither would dereference null.
template <std::size_t I>
std::expected<Action, std::string> read_kind(std::vector<json::Member>* object, std::vector<json::Value>* array) {
  using K = std::variant_alternative_t<I, Action::Variant>;
  K kind{};
  members::Result r;
  if constexpr (std::tuple_size_v<std::remove_cvref_t<decltype(members::Table<K>::fields)>> == 0) {
    if (array) r = members::read_array(*array, kind);  // an object's other members are ignored
  } else {
    r = object ? members::read_object(*object, kind) : members::read_array(*array, kind);
  }
  if (!r) return std::unexpected(std::move(r.error().message));
  return Action{Action::Variant(std::in_place_index<I>, std::move(kind))};
}

constexpr auto kReaders = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<KindReader, sizeof...(I)>{&read_kind<I>...};
}
(std::make_index_sequence<Action::kCount>{});

// The kind a tag value names.
std::expected<std::size_t, std::string> kind_of(const json::Value& tag) {
  if (!tag.is_string()) return std::unexpected(members::invalid_type(tag, "variant identifier").message);
  auto index = members::case_index(tag.as_string(), kNames);
  if (!index) return std::unexpected(std::move(index.error().message));
  return *index;
}

}  // namespace

std::string_view action_name(std::size_t index) { return index < kNames.size() ? kNames[index] : std::string_view{}; }

std::string_view Action::type() const { return kNames[value.index()]; }

std::expected<Action, std::string> read_action(json::Value& value) {
  if (value.is_object()) {
    auto& object = value.as_object();
    // Members in name order, a repeated name in the order given.
    std::vector<std::size_t> order(object.size());
    // Indices are sorted, not members, and the index breaks ties, so repeated names keep their
    // order although std::sort is not stable. Keys b, type, a give the order 2, 0, 1.
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&object](std::size_t a, std::size_t b) {
      return std::tie(object[a].name, a) < std::tie(object[b].name, b);
    });
    std::vector<json::Member> rest;
    rest.reserve(object.size());
    std::optional<std::size_t> kind;
    for (std::size_t i : order) {
      auto& member = object[i];
      if (member.name != "type") {
        rest.push_back(std::move(member));
        continue;
      }
      // With a repeated "type" the last one wins, but an earlier bad one still ends the reading.
      auto found = TRY(kind_of(member.value));
      kind = found;
    }
    if (!kind) return std::unexpected(members::missing_field("type").message);
    return kReaders[*kind](&rest, nullptr);
  }
  if (value.is_array()) {
    auto& items = value.as_array();
    if (items.empty()) return std::unexpected(members::missing_field("type").message);
    // The tag is read first because the next line moves the remaining elements out.
    const auto kind = TRY(kind_of(items.front()));
    std::vector<json::Value> fields(std::make_move_iterator(items.begin() + 1), std::make_move_iterator(items.end()));
    return kReaders[kind](nullptr, &fields);
  }
  return std::unexpected(members::invalid_type(value, "internally tagged enum Action").message);
}

std::expected<Action, std::string> read_dispatch(json::Value& args) {
  json::Value* action = args.is_object() ? args.find("action") : nullptr;
  if (!action) return std::unexpected(std::string("command dispatch missing required key action"));
  auto read = read_action(*action);
  if (!read) return std::unexpected("invalid args `action` for command `dispatch`: " + read.error());
  return read;
}

namespace {

template <typename M>
void write_field(json::Writer& w, const M& value) {
  if constexpr (std::is_floating_point_v<M>) {
    // JSON has no number for NaN or the infinities, so they go out as strings.
    if (std::isnan(value)) return w.string("NaN");
    if (std::isinf(value)) return w.string(value > 0 ? "inf" : "-inf");
  }
  members::write_value(w, value, members::Form::Array);
}

}  // namespace

std::string action_text(const Action& action) {
  std::string out;
  json::Writer w(out);
  w.begin_array();
  w.string(action.type());
  std::visit(
      [&](const auto& kind) {
        using K = std::remove_cvref_t<decltype(kind)>;
        // A fold over the comma runs left to right, which keeps the fields in table order.
        std::apply([&](const auto&... f) { (write_field(w, kind.*(f.member)), ...); }, members::Table<K>::fields);
      },
      action.value);
  w.end_array();
  return out;
}

}  // namespace dovrin::view
