#pragma once
// The replay's event rows: for each `Event` variant, the fields its JSON form lists after the variant's
// name, in order (["SetUserVolume", 4, 0.5, true]). A variant without fields needs no row. The same
// rows drive the replay's reader and the random events of the state's fuzz target; a new event field
// is a new member pointer here (and, for a type of its own, a `ValueForm` in forms.h).

#include <tuple>

#include "appcore/event.h"

namespace dovrin::coreprobe {

// Stands for the whole variant in a row: the variant is read from one JSON value (its record form).
struct Whole {};

template <typename T>
inline constexpr auto kEventFields = std::tuple{};

using E = appcore::Event;
template <>
inline constexpr auto kEventFields<E::Connect> = std::tuple{&E::Connect::server, &E::Connect::name, &E::Connect::token};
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
inline constexpr auto kEventFields<E::Join> = std::tuple{&E::Join::channel_id};
template <>
inline constexpr auto kEventFields<E::SetMuted> = std::tuple{&E::SetMuted::muted};
template <>
inline constexpr auto kEventFields<E::SetSounds> = std::tuple{&E::SetSounds::on};
template <>
inline constexpr auto kEventFields<E::SetSoundVolume> =
    std::tuple{&E::SetSoundVolume::volume, &E::SetSoundVolume::commit};
template <>
inline constexpr auto kEventFields<E::SetPttKey> = std::tuple{&E::SetPttKey::key};
template <>
inline constexpr auto kEventFields<E::SetTransmit> = std::tuple{&E::SetTransmit::mode};
template <>
inline constexpr auto kEventFields<E::SetVadThreshold> =
    std::tuple{&E::SetVadThreshold::db, &E::SetVadThreshold::commit};
template <>
inline constexpr auto kEventFields<E::SetUserVolume> =
    std::tuple{&E::SetUserVolume::user_id, &E::SetUserVolume::gain, &E::SetUserVolume::commit};
template <>
inline constexpr auto kEventFields<E::SetUserMuted> = std::tuple{&E::SetUserMuted::user_id, &E::SetUserMuted::muted};
template <>
inline constexpr auto kEventFields<E::SendChat> = std::tuple{&E::SendChat::text};
template <>
inline constexpr auto kEventFields<E::OpenText> = std::tuple{&E::OpenText::channel_id};
template <>
inline constexpr auto kEventFields<E::WindowFocus> = std::tuple{&E::WindowFocus::focused};
template <>
inline constexpr auto kEventFields<E::ChatAtBottom> = std::tuple{&E::ChatAtBottom::at_bottom};
template <>
inline constexpr auto kEventFields<E::SetNotify> = std::tuple{&E::SetNotify::channel_id, &E::SetNotify::level};
template <>
inline constexpr auto kEventFields<E::SetDesktopNotifications> = std::tuple{&E::SetDesktopNotifications::on};
template <>
inline constexpr auto kEventFields<E::SetNotificationText> = std::tuple{&E::SetNotificationText::on};
template <>
inline constexpr auto kEventFields<E::SetDockBadge> = std::tuple{&E::SetDockBadge::on};
template <>
inline constexpr auto kEventFields<E::SetNotifyPause> = std::tuple{&E::SetNotifyPause::pause};
template <>
inline constexpr auto kEventFields<E::MarkRead> = std::tuple{&E::MarkRead::channel_id};
template <>
inline constexpr auto kEventFields<E::MarkUnread> = std::tuple{&E::MarkUnread::channel_id, &E::MarkUnread::message_id};
template <>
inline constexpr auto kEventFields<E::ReplyTo> = std::tuple{&E::ReplyTo::message_id};
template <>
inline constexpr auto kEventFields<E::EditMessage> = std::tuple{&E::EditMessage::message_id};
template <>
inline constexpr auto kEventFields<E::DeleteMessage> = std::tuple{&E::DeleteMessage::message_id};
template <>
inline constexpr auto kEventFields<E::React> = std::tuple{&E::React::message_id, &E::React::emoji, &E::React::on};
template <>
inline constexpr auto kEventFields<E::PinMessage> = std::tuple{&E::PinMessage::message_id, &E::PinMessage::pinned};
template <>
inline constexpr auto kEventFields<E::JumpTo> = std::tuple{&E::JumpTo::message_id};
template <>
inline constexpr auto kEventFields<E::ShowMessage> =
    std::tuple{&E::ShowMessage::channel_id, &E::ShowMessage::message_id};
template <>
inline constexpr auto kEventFields<E::Search> =
    std::tuple{&E::Search::query, &E::Search::channel_id, &E::Search::from,
               &E::Search::has,   &E::Search::before,     &E::Search::after};
template <>
inline constexpr auto kEventFields<E::SetAvatar> = std::tuple{&E::SetAvatar::avatar};
template <>
inline constexpr auto kEventFields<E::SetNs> = std::tuple{&E::SetNs::mode};
template <>
inline constexpr auto kEventFields<E::SetAtten> = std::tuple{&E::SetAtten::db};
template <>
inline constexpr auto kEventFields<E::SetInputDevice> = std::tuple{&E::SetInputDevice::device};
template <>
inline constexpr auto kEventFields<E::SetOutputDevice> = std::tuple{&E::SetOutputDevice::device};
template <>
inline constexpr auto kEventFields<E::SetEchoCancellation> = std::tuple{&E::SetEchoCancellation::on};
template <>
inline constexpr auto kEventFields<E::DevicesListed> =
    std::tuple{&E::DevicesListed::inputs, &E::DevicesListed::outputs};
template <>
inline constexpr auto kEventFields<E::SetMicTestHear> = std::tuple{&E::SetMicTestHear::on};
template <>
inline constexpr auto kEventFields<E::AttachFile> =
    std::tuple{&E::AttachFile::name, &E::AttachFile::mime, &E::AttachFile::bytes};
template <>
inline constexpr auto kEventFields<E::RemoveUpload> = std::tuple{&E::RemoveUpload::key};
template <>
inline constexpr auto kEventFields<E::SetAvatarPhoto> = std::tuple{&E::SetAvatarPhoto::mime, &E::SetAvatarPhoto::bytes};
template <>
inline constexpr auto kEventFields<E::AvatarPhotoDone> = std::tuple{&E::AvatarPhotoDone::outcome};
template <>
inline constexpr auto kEventFields<E::UploadProgress> = std::tuple{&E::UploadProgress::key, &E::UploadProgress::sent};
template <>
inline constexpr auto kEventFields<E::UploadDone> = std::tuple{&E::UploadDone::key, &E::UploadDone::outcome};
template <>
inline constexpr auto kEventFields<E::DownloadFile> = std::tuple{&E::DownloadFile::file_id, &E::DownloadFile::size};
template <>
inline constexpr auto kEventFields<E::DownloadProgress> =
    std::tuple{&E::DownloadProgress::file_id, &E::DownloadProgress::received};
template <>
inline constexpr auto kEventFields<E::DownloadDone> = std::tuple{&E::DownloadDone::file_id, &E::DownloadDone::outcome};
template <>
inline constexpr auto kEventFields<E::StartShare> = std::tuple{&E::StartShare::fps};
template <>
inline constexpr auto kEventFields<E::SharePicked> = std::tuple{&E::SharePicked::outcome};
template <>
inline constexpr auto kEventFields<E::Watch> = std::tuple{&E::Watch::user_id};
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
template <>
inline constexpr auto kEventFields<E::HideCamera> = std::tuple{&E::HideCamera::user_id};
template <>
inline constexpr auto kEventFields<E::ShowCamera> = std::tuple{&E::ShowCamera::user_id};
template <>
inline constexpr auto kEventFields<E::RequestCameraKeyframe> = std::tuple{&E::RequestCameraKeyframe::user_id};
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
