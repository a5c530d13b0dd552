#pragma once
// A window's page behind the shell's real channel, for video tests without a web view: what reaches the
// page is read back from the channel's queue, the bytes the shell hands to the page.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "desktop/shell/channel.h"

namespace dovrin::desktop::testing {

struct PageChannel {
  std::shared_ptr<shell::Channel> channel;

  explicit PageChannel(std::string label) : channel(std::make_shared<shell::Channel>(std::move(label), 1, [] {})) {}

  // The messages queued since the last call, in order, as the page would receive them.
  std::vector<std::vector<std::uint8_t>> messages() {
    std::vector<std::vector<std::uint8_t>> out;
    for (auto& pending : channel->take()) {
      const auto data = pending.data();
      out.emplace_back(data.begin(), data.end());
      channel->delivered(std::move(pending));
    }
    return out;
  }
};

}  // namespace dovrin::desktop::testing
