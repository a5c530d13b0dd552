#pragma once
// `Bg`: what the backend's worker threads send back on its result channel (bounded, 64). Only
// `Backend::poll` receives; it accepts a result tagged with a generation only while the backend's
// matching counter still has that value, and tears down what a stale one carries off the core thread.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "appcore/camera/capture.h"
#include "appcore/event.h"
#include "appcore/screen/share.h"
#include "appcore/voice_test/test_msg.h"
#include "client/session/voice_session.h"

namespace dovrin::appcore {

struct Bg {
  // A connect attempt that failed; `fatal` when retrying cannot help (refused, or the server is too old).
  struct ConnectFailure {
    std::string message;
    bool fatal = false;
  };
  struct Connect {
    std::expected<session::VoiceSession, ConnectFailure> result;
    std::optional<std::uint32_t> channel;  // the channel the command asked to join, unchanged
    std::uint64_t generation = 0;
  };
  struct Devices {
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
  };
  struct Test {
    voice_test::TestMsg msg;
  };
  // A ready event for the reducer.
  struct Ready {
    Event event;
  };
  struct Picked {
    std::uint64_t generation = 0;
    screen::PickOutcome outcome;
  };
  struct Share {
    std::uint64_t generation = 0;
    std::expected<std::unique_ptr<screen::Share>, std::string> result;
  };
  struct Camera {
    std::uint64_t generation = 0;
    std::expected<std::unique_ptr<camera::Capture>, std::string> result;
  };

  using Variant = std::variant<Connect, Devices, Test, Ready, Picked, Share, Camera>;
  Variant value;

  template <typename T>
  requires(!std::is_same_v<std::remove_cvref_t<T>, Bg> && std::is_constructible_v<Variant, T&&>) Bg(T&& variant)
      : value(std::forward<T>(variant)) {}  // NOLINT: implicit on purpose

  // Defined once in bg.cpp, like the event's: a result is moved and dropped in every unit that sends one.
  Bg(Bg&& other) noexcept;
  Bg& operator=(Bg&& other) noexcept;
  ~Bg();
};

// The result channel's capacity.
inline constexpr std::size_t kResultQueue = 64;

}  // namespace dovrin::appcore
