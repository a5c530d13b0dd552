#pragma once
// A member table's field whose text is a secret (a token): read and written like an `always` field,
// shown in log texts only by its length, `<6 bytes>`, never by its content.
//
//   static constexpr auto fields = std::tuple{members::always("name", &T::name),
//                                             members::secret("token", &T::token)};
//
// A writer of log texts tells it from the other fields by its type, `SecretField`.

#include <string_view>

#include "proto/members.h"

namespace dovrin::proto::members {

template <typename T, typename M>
struct SecretField : Field<T, M> {};

template <typename T, typename M>
constexpr SecretField<T, M> secret(std::string_view name, M T::*member) {
  return {{name, member, Presence::Always}};
}

}  // namespace dovrin::proto::members
