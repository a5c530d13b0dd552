#pragma once
// The values a connect attempt was started with, and an invite waiting for the user.

#include <cstdint>
#include <optional>
#include <string>

#include "appcore/invite.h"
#include "client/audio/devices/devices.h"
#include "client/audio/ns/suppressor.h"

namespace dovrin::appcore {

// A copy of the `Command::Connect` of the running attempt; the first welcome of the connection takes it
// and seeds the last-sent voice values from it.
struct ConnectParams {
  std::string server;
  std::string name;
  std::string token;
  audio::DeviceChoice devices;
  std::optional<std::uint32_t> channel;   // the voice channel to join
  std::optional<float> vad_threshold_db;  // none: no voice-activity gate
  audio::NsMode ns;
  bool muted = false;  // muted or deafened
  bool open = false;   // the transmit gate

  bool operator==(const ConnectParams&) const = default;
};

// An invite link waiting to be accepted or dismissed.
struct PendingInvite {
  Invite invite;
  std::optional<std::string> leaves;  // the server the user would leave by accepting
  std::uint64_t seq = 0;              // the `invite_seq` it was shown with

  bool operator==(const PendingInvite&) const = default;
};

}  // namespace dovrin::appcore
