// The replay's command rows: for each `Command` variant, the fields written after its name.

#include <tuple>

#include "tools/coreprobe/replay/forms.h"
#include "tools/coreprobe/replay/replay.h"

namespace dovrin::coreprobe {
namespace {

using C = appcore::Command;

template <typename T>
inline constexpr auto kCommandFields = std::tuple{};
template <>
inline constexpr auto kCommandFields<C::Connect> = std::tuple{&C::Connect::params};
template <>
inline constexpr auto kCommandFields<C::Session> = std::tuple{&C::Session::cmd};
template <>
inline constexpr auto kCommandFields<C::Upload> =
    std::tuple{&C::Upload::name, &C::Upload::mime, &C::Upload::bytes, &C::Upload::key, &C::Upload::channel_id};
template <>
inline constexpr auto kCommandFields<C::Download> = std::tuple{&C::Download::file_id};
template <>
inline constexpr auto kCommandFields<C::SetAvatarPhoto> =
    std::tuple{&C::SetAvatarPhoto::mime, &C::SetAvatarPhoto::bytes};
template <>
inline constexpr auto kCommandFields<C::Reveal> = std::tuple{&C::Reveal::path};
template <>
inline constexpr auto kCommandFields<C::StartShare> = std::tuple{&C::StartShare::fps};
template <>
inline constexpr auto kCommandFields<C::StartCamera> =
    std::tuple{&C::StartCamera::device, &C::StartCamera::quality, &C::StartCamera::user_id};

}  // namespace

void write_command(proto::json::Writer& w, const appcore::Command& command) {
  w.begin_array();
  w.string(command.name());
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        std::apply([&](const auto&... member) { (write_arg(w, c.*member), ...); }, kCommandFields<T>);
      },
      command.value);
  w.end_array();
}

}  // namespace dovrin::coreprobe
