#pragma once
// The fields of every `Command` variant, in order, with their names: one table that builds the log text
// (`Command::text`) and the probes' forms, so a field added to a command shows in each of them.
//
// A field is written `name: value`, unless the table says otherwise:
//   secret()   a text shown only by its length (`<6 bytes>`), never its content;
//   wrapped()  the variant's one field written as `Name(value)`, for a nested command;
//   inlined()  the variant's one field, a record, written as that record's own fields.

#include <string_view>
#include <tuple>
#include <type_traits>

#include "appcore/state/command.h"

namespace dovrin::appcore::command_fields {

enum class Form { Named, Secret, Wrapped, Inlined };

template <typename T, typename M>
struct Field {
  std::string_view name;
  M T::*member;
  Form form = Form::Named;

  constexpr Field secret() const { return {name, member, Form::Secret}; }
  constexpr Field wrapped() const { return {name, member, Form::Wrapped}; }
  constexpr Field inlined() const { return {name, member, Form::Inlined}; }
};

template <typename T, typename M>
constexpr Field<T, M> field(std::string_view name, M T::*member) {
  return {name, member};
}

// `kRecordFields<R>`: the fields of a record that a command holds inlined.
template <typename R>
inline constexpr auto kRecordFields = std::tuple{};
template <>
inline constexpr auto kRecordFields<ConnectParams> = [] {
  using T = ConnectParams;
  return std::tuple{
      field("server", &T::server),   field("name", &T::name),       field("token", &T::token).secret(),
      field("devices", &T::devices), field("channel", &T::channel), field("vad_threshold_db", &T::vad_threshold_db),
      field("ns", &T::ns),           field("muted", &T::muted),     field("open", &T::open)};
}();

using C = Command;

// `kFields<V>`: the fields of variant V; none unless listed below.
template <typename V>
inline constexpr auto kFields = std::tuple{};
template <>
inline constexpr auto kFields<C::Connect> = std::tuple{field("params", &C::Connect::params).inlined()};
template <>
inline constexpr auto kFields<C::Session> = std::tuple{field("cmd", &C::Session::cmd).wrapped()};
template <>
inline constexpr auto kFields<C::Upload> =
    std::tuple{field("name", &C::Upload::name), field("mime", &C::Upload::mime), field("bytes", &C::Upload::bytes),
               field("key", &C::Upload::key), field("channel_id", &C::Upload::channel_id)};
template <>
inline constexpr auto kFields<C::Download> = std::tuple{field("file_id", &C::Download::file_id)};
template <>
inline constexpr auto kFields<C::SetAvatarPhoto> =
    std::tuple{field("mime", &C::SetAvatarPhoto::mime), field("bytes", &C::SetAvatarPhoto::bytes)};
template <>
inline constexpr auto kFields<C::Reveal> = std::tuple{field("path", &C::Reveal::path)};
template <>
inline constexpr auto kFields<C::StartShare> = std::tuple{field("fps", &C::StartShare::fps)};
template <>
inline constexpr auto kFields<C::StartCamera> =
    std::tuple{field("device", &C::StartCamera::device), field("quality", &C::StartCamera::quality),
               field("user_id", &C::StartCamera::user_id)};

// The form of a variant whose one field is wrapped or inlined, else Named.
template <typename V>
constexpr auto single_form() {
  using Table = std::decay_t<decltype(kFields<V>)>;
  if constexpr (std::tuple_size_v<Table> == 1) {
    return std::get<0>(kFields<V>).form;
  } else {
    return Form::Named;
  }
}

// The member pointers of a table, in order, for readers and writers that go by position.
template <typename... F>
constexpr auto members_of(const std::tuple<F...>& table) {
  return std::apply([](const auto&... f) { return std::tuple{f.member...}; }, table);
}

}  // namespace dovrin::appcore::command_fields
