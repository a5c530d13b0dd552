#include "appcore/event.h"

namespace dovrin::appcore {
namespace {

constexpr std::array<std::string_view, Event::kCount> kNames = {
    "Connect", "Disconnect", "AutoConnect", "Connected", "OpenInvite", "AcceptInvite", "DismissInvite",
    "ConnectFailed", "ConnectFailedFatal", "Session", "Tick", "Join", "Leave", "SetMuted", "ToggleDeafen",
    "SetSounds", "SetSoundVolume", "PttDown", "PttUp", "SetPttKey", "SetTransmit", "SetVadThreshold",
    "SetUserVolume", "SetUserMuted", "SendChat", "LoadOlderChat", "OpenText", "ShowVoiceChat", "WindowFocus",
    "ChatAtBottom", "SetNotify", "SetDesktopNotifications", "SetNotificationText", "SetDockBadge",
    "SetNotifyPause", "MarkAllRead", "MarkRead", "MarkUnread", "ReplyTo", "CancelReply", "EditMessage",
    "EditLast", "CancelEdit", "DeleteMessage", "React", "PinMessage", "LoadPins", "JumpTo", "LoadNewerChat",
    "JumpToNewest", "Typing", "ShowMessage", "Search", "SearchMore", "CloseSearch", "SetAvatar", "SetNs",
    "SetAtten", "SetInputDevice", "SetOutputDevice", "SetEchoCancellation", "RefreshDevices",
    "DevicesListed", "OpenVoiceTest", "CloseVoiceTest", "StartMicTest", "StopMicTest", "SetMicTestHear",
    "AttachFile", "RemoveUpload", "SetAvatarPhoto", "RemoveAvatarPhoto", "AvatarPhotoDone", "UploadProgress",
    "UploadDone", "DownloadFile", "DownloadProgress", "DownloadDone", "StartShare", "SharePicked",
    "StopShare", "Watch", "Unwatch", "RequestKeyframe", "ShareStarted", "ShareEnded", "CameraOn",
    "CameraOff", "ListCameras", "CamerasListed", "RequestCameraPermission", "CameraStarted", "CameraEnded",
    "HideCamera", "ShowCamera", "RequestCameraKeyframe",
};

}  // namespace

std::string_view Event::name_of(std::size_t index) { return index < kNames.size() ? kNames[index] : std::string_view(); }

std::string_view Event::name() const { return name_of(index()); }

}  // namespace dovrin::appcore
