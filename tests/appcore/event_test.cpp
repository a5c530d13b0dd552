#include "appcore/event.h"

#include <gtest/gtest.h>

#include "runtime/channel.h"
#include "runtime/thread.h"

namespace dovrin::appcore {
namespace {

// The variants in their fixed order; the variant number is the place in this list.
constexpr std::string_view kOrder[] = {
    "Connect", "Disconnect", "AutoConnect", "Connected", "OpenInvite", "AcceptInvite", "DismissInvite",
    "ConnectFailed", "ConnectFailedFatal", "Session", "Tick", "Join", "Leave", "SetMuted", "ToggleDeafen",
    "SetSounds", "SetSoundVolume", "PttDown", "PttUp", "SetPttKey", "SetTransmit", "SetVadThreshold",
    "SetUserVolume", "SetUserMuted", "SendChat", "LoadOlderChat", "OpenText", "ShowVoiceChat", "WindowFocus",
    "ChatAtBottom", "SetNotify", "SetDesktopNotifications", "SetNotificationText", "SetDockBadge",
    "SetNotifyPause", "MarkAllRead", "MarkRead", "MarkUnread", "ReplyTo", "CancelReply", "EditMessage",
    "EditLast", "CancelEdit", "DeleteMessage", "React", "PinMessage", "LoadPins", "JumpTo", "LoadNewerChat",
    "JumpToNewest", "Typing", "ShowMessage", "Search", "SearchMore", "CloseSearch", "SetAvatar", "SetNs",
    "SetAtten", "SetInputDevice", "SetOutputDevice", "SetEchoCancellation", "RefreshDevices", "DevicesListed",
    "OpenVoiceTest", "CloseVoiceTest", "StartMicTest", "StopMicTest", "SetMicTestHear", "AttachFile",
    "RemoveUpload", "SetAvatarPhoto", "RemoveAvatarPhoto", "AvatarPhotoDone", "UploadProgress", "UploadDone",
    "DownloadFile", "DownloadProgress", "DownloadDone", "StartShare", "SharePicked", "StopShare", "Watch",
    "Unwatch", "RequestKeyframe", "ShareStarted", "ShareEnded", "CameraOn", "CameraOff", "ListCameras",
    "CamerasListed", "RequestCameraPermission", "CameraStarted", "CameraEnded", "HideCamera", "ShowCamera",
    "RequestCameraKeyframe",
};

TEST(EventOrder, NinetySixVariantsInTheirFixedOrder) {
  static_assert(Event::kCount == 96);
  static_assert(std::size(kOrder) == Event::kCount);
  for (std::size_t i = 0; i < Event::kCount; ++i) EXPECT_EQ(Event::name_of(i), kOrder[i]) << i;
  EXPECT_EQ(Event::name_of(96), "");

  // The numbers the type itself gives its variants.
  struct Case {
    Event event;
    std::size_t index;
  };
  const Case cases[] = {
      {Event::Connect{"h:1", "ann", "t"}, 0},
      {Event::Connected{}, 3},
      {Event::OpenInvite{InviteUrl{"dovrin://join?host=h"}}, 4},
      {Event::Session{SessionEvent{session::SessionEvent::Ended{"voice session stopped"}}}, 9},
      {Event::Tick{}, 10},
      {Event::SetTransmit{TransmitMode::PushToTalk}, 20},
      {Event::SetNotify{3, proto::control::NotifyLevel::Mentions}, 30},
      {Event::SetNotifyPause{Pause::until(5)}, 34},
      {Event::Typing{}, 50},
      {Event::Search{"q", std::nullopt, 7, proto::control::SearchHas::Link, std::nullopt, 100}, 52},
      {Event::SetNs{NsKind::Strong}, 56},
      {Event::AvatarPhotoDone{std::unexpected("not connected")}, 72},
      {Event::UploadDone{1, 99u}, 74},
      {Event::SharePicked{SharePick{SharePick::Cancelled{}}}, 79},
      {Event::ShareStarted{{}}, 84},
      {Event::CameraOn{"cam0", proto::control::Quality::Hd}, 86},
      {Event::CamerasListed{{video::CameraInfo{"id", "Cam", true}}, 3}, 89},
      {Event::RequestCameraKeyframe{4}, 95},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.event.index(), c.index) << c.event.name();
    EXPECT_EQ(c.event.name(), kOrder[c.index]);
  }
  static_assert(static_cast<int>(TransmitMode::Open) == 0 && static_cast<int>(TransmitMode::VoiceActivity) == 1 &&
                static_cast<int>(TransmitMode::PushToTalk) == 2);
}

TEST(EventPayload, BytesTravelToAnotherThreadWithoutCopying) {
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>(1 << 20, 7));
  const auto* original = bytes.get();
  auto [tx, rx] = rt::bounded<Event>(64);
  const std::uint8_t* seen = nullptr;
  std::string name;
  auto consumer = rt::spawn_named("core", [&, rx = std::move(rx)]() mutable {
    auto event = rx.recv();
    ASSERT_TRUE(event);
    const auto* attach = event->get_if<Event::AttachFile>();
    ASSERT_NE(attach, nullptr);
    name = attach->name;
    seen = attach->bytes->data();
  });
  ASSERT_TRUE(tx.send(Event::AttachFile{"a.png", "image/png", bytes}));
  consumer.join();
  EXPECT_EQ(name, "a.png");
  EXPECT_EQ(seen, original->data());
  EXPECT_EQ(bytes.use_count(), 1);  // the event released its share when the consumer dropped it
}

}  // namespace
}  // namespace dovrin::appcore
