#pragma once
// A window's page behind the shell's real channel, for video tests without a web view: what reaches the
// page is read back from the channel's queued scripts and decoded as the page's bridge decodes it.

#include <glib.h>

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
    for (const auto& pending : channel->take()) {
      const auto open = pending.script.find('"');
      const auto close = pending.script.rfind('"');
      const std::string base64 = pending.script.substr(open + 1, close - open - 1);
      gsize size = 0;
      guchar* raw = g_base64_decode(base64.c_str(), &size);
      out.emplace_back(raw, raw + size);
      g_free(raw);
      channel->delivered(pending.bytes);
    }
    return out;
  }
};

}  // namespace dovrin::desktop::testing
