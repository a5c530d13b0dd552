#pragma once
// The replay's event rows: for each `Event` variant, the fields its JSON form lists after the variant's
// name, in order (["SetUserVolume", 4, 0.5, true]): the fields of its member table where the routed
// events have one, else a row here. A variant without fields needs no row. The same
// rows drive the replay's reader and the random events of the state's fuzz target; a new event field
// is a new member pointer here (and, for a type of its own, a `ValueForm` in forms.h).

#include <tuple>

#include "appcore/event.h"
#include "appcore/event_tables.h"
#include "proto/members.h"

namespace dovrin::coreprobe {

// Stands for the whole variant in a row: the variant is read from one JSON value (its record form).
struct Whole {};

// The member pointers of the routed events' tables; a row below for every other event with fields.
template <typename T>
inline constexpr auto kEventFields = [] {
  if constexpr (proto::members::HasTable<T>) {
    return std::apply([](const auto&... f) { return std::tuple{f.member...}; }, proto::members::Table<T>::fields);
  } else {
    return std::tuple{};
  }
}();

using E = appcore::Event;
template <>
inline constexpr auto kEventFields<E::Connected> = std::tuple{&E::Connected::joined};
template <>
inline constexpr auto kEventFields<E::OpenInvite> = std::tuple{&E::OpenInvite::url};
template <>
inline constexpr auto kEventFields<E::ConnectFailed> = std::tuple{&E::ConnectFailed::message};
template <>
inline constexpr auto kEventFields<E::ConnectFailedFatal> = std::tuple{&E::ConnectFailedFatal::message};
template <>
inline constexpr auto kEventFields<E::Session> = std::tuple{&E::Session::event};
template <>
inline constexpr auto kEventFields<E::SetTransmit> = std::tuple{&E::SetTransmit::mode};
template <>
inline constexpr auto kEventFields<E::SetNotify> = std::tuple{&E::SetNotify::channel_id, &E::SetNotify::level};
template <>
inline constexpr auto kEventFields<E::SetNotifyPause> = std::tuple{&E::SetNotifyPause::pause};
template <>
inline constexpr auto kEventFields<E::Search> =
    std::tuple{&E::Search::query, &E::Search::channel_id, &E::Search::from,
               &E::Search::has,   &E::Search::before,     &E::Search::after};
template <>
inline constexpr auto kEventFields<E::SetNs> = std::tuple{&E::SetNs::mode};
template <>
inline constexpr auto kEventFields<E::DevicesListed> =
    std::tuple{&E::DevicesListed::inputs, &E::DevicesListed::outputs};
template <>
inline constexpr auto kEventFields<E::AttachFile> =
    std::tuple{&E::AttachFile::name, &E::AttachFile::mime, &E::AttachFile::bytes};
template <>
inline constexpr auto kEventFields<E::SetAvatarPhoto> = std::tuple{&E::SetAvatarPhoto::mime, &E::SetAvatarPhoto::bytes};
template <>
inline constexpr auto kEventFields<E::AvatarPhotoDone> = std::tuple{&E::AvatarPhotoDone::outcome};
template <>
inline constexpr auto kEventFields<E::UploadProgress> = std::tuple{&E::UploadProgress::key, &E::UploadProgress::sent};
template <>
inline constexpr auto kEventFields<E::UploadDone> = std::tuple{&E::UploadDone::key, &E::UploadDone::outcome};
template <>
inline constexpr auto kEventFields<E::DownloadProgress> =
    std::tuple{&E::DownloadProgress::file_id, &E::DownloadProgress::received};
template <>
inline constexpr auto kEventFields<E::DownloadDone> = std::tuple{&E::DownloadDone::file_id, &E::DownloadDone::outcome};
template <>
inline constexpr auto kEventFields<E::SharePicked> = std::tuple{&E::SharePicked::outcome};
template <>
inline constexpr auto kEventFields<E::ShareStarted> = std::tuple{&E::ShareStarted::outcome};
template <>
inline constexpr auto kEventFields<E::ShareEnded> = std::tuple{&E::ShareEnded::reason};
template <>
inline constexpr auto kEventFields<E::CameraOn> = std::tuple{&E::CameraOn::device, &E::CameraOn::quality};
template <>
inline constexpr auto kEventFields<E::CamerasListed> =
    std::tuple{&E::CamerasListed::cameras, &E::CamerasListed::access};
template <>
inline constexpr auto kEventFields<E::CameraStarted> = std::tuple{&E::CameraStarted::outcome};
template <>
inline constexpr auto kEventFields<E::CameraEnded> = std::tuple{&E::CameraEnded::reason};
// [session event name, fields...]; "Control" takes one server message object instead and has no row.
template <typename T>
inline constexpr auto kSessionEventFields = std::tuple{};

using S = appcore::SessionEvent;
template <>
inline constexpr auto kSessionEventFields<S::Speaking> = std::tuple{&S::Speaking::user_id, &S::Speaking::speaking};
template <>
inline constexpr auto kSessionEventFields<S::Stats> =
    std::tuple{&S::Stats::input_rate,  &S::Stats::output_rate,  &S::Stats::ns,          &S::Stats::rx_dropped,
               &S::Stats::lost_events, &S::Stats::mic_level_db, &S::Stats::audio_state, &S::Stats::echo_status};
template <>
inline constexpr auto kSessionEventFields<S::AudioState> = std::tuple{&S::AudioState::state};
template <>
inline constexpr auto kSessionEventFields<S::JoinRefused> =
    std::tuple{&S::JoinRefused::channel, &S::JoinRefused::message};
template <>
inline constexpr auto kSessionEventFields<S::Chat> = std::tuple{Whole{}};
template <>
inline constexpr auto kSessionEventFields<S::History> = std::tuple{Whole{}};
template <>
inline constexpr auto kSessionEventFields<S::LinkPreview> = std::tuple{Whole{}};
template <>
inline constexpr auto kSessionEventFields<S::ChatRejected> = std::tuple{Whole{}};
// The frame's content is not replayed: the event arrives without data.
template <>
inline constexpr auto kSessionEventFields<S::VideoFrame> = std::tuple{&S::VideoFrame::user_id, &S::VideoFrame::stream};
template <>
inline constexpr auto kSessionEventFields<S::Ended> = std::tuple{&S::Ended::reason};

}  // namespace dovrin::coreprobe
