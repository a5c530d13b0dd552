#pragma once
// A private desktop for screen-cast tests, every part a child process stopped by its pid: a session
// bus (dbus-daemon), PipeWire with WirePlumber, a video source node of one solid colour
// (gst-launch-1.0: videotestsrc into pipewiresink) and a scripted screen-cast portal on that bus
// (tests/support/screencast_portal.py) that grants the source and hands out PipeWire connections.
//
//   auto stack = ScreenCastStack::start({.width = 1280, .height = 720});
//   auto sys = capture::portal::portal_system({.bus_address = (*stack)->bus_address()});
//   (*stack)->portal().send("close");                  // the desktop ends the screen cast
//   (*stack)->portal().wait_for("session-closed");     // what the portal saw

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/x_session.h"

namespace dovrin::testing {

class ScreenCastStack {
 public:
  struct Options {
    int width = 1280;
    int height = 720;
    std::uint32_t rgb = 0xFF0000;         // the source's colour
    std::string pattern = "solid-color";  // videotestsrc's pattern ("ball": a moving ball on black)
    std::string format = "BGRx";          // the source's pixel format (a GStreamer name)
    std::string silent;                   // a portal method whose request never answers
    int start_response = 0;               // the picker's answer: 0 granted, 1 cancelled, 2 failed
  };

  // The programs the stack needs that this machine lacks, with their Debian packages; none when all are here.
  static std::optional<std::string> missing();

  // Starts the stack and waits until each part is ready. An error text when a part cannot be started
  // within 10 s (20 s for the source and WirePlumber; with the logs).
  static std::expected<std::unique_ptr<ScreenCastStack>, std::string> start(const Options& options);
  // Stops the portal, the source, WirePlumber, PipeWire and the bus, in that order, and removes the
  // runtime folder.
  ~ScreenCastStack();
  ScreenCastStack(const ScreenCastStack&) = delete;
  ScreenCastStack& operator=(const ScreenCastStack&) = delete;

  const std::string& bus_address() const { return bus_address_; }
  // The scripted portal: its report lines and its commands ("close", "quit").
  Driven& portal() { return *portal_; }
  // Stops the video source (its node leaves PipeWire).
  void stop_source() { source_.reset(); }
  // The logs of the daemons, for failure messages.
  std::string logs() const;

 private:
  ScreenCastStack() = default;
  std::filesystem::path dir_;
  std::string bus_address_;
  // Declared in starting order: destroyed in reverse.
  std::unique_ptr<Driven> bus_;
  std::unique_ptr<Driven> pipewire_;
  std::unique_ptr<Driven> wireplumber_;
  std::unique_ptr<Driven> source_;
  std::unique_ptr<Driven> portal_;
};

}  // namespace dovrin::testing
