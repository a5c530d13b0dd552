#pragma once
// A private PulseAudio daemon for tests: started as a child process on a socket in a fresh runtime
// folder, with null devices (and whatever modules a test adds), and stopped by its pid.
//
// The default set: a null sink "spk" ("Speaker", 48 kHz), a null source "mic" ("Microphone", 48 kHz,
// 20 ms latency so that it does not send a burst at start) and a sine source "tone" (440 Hz, 48 kHz).
// The sink is the default output and "mic" the default input.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace dovrin::testing {

class PulseDaemon {
 public:
  // The module arguments of the default set, one `-L` each.
  static std::vector<std::string> default_modules();

  // Starts a daemon with the native protocol and `modules`; waits until its socket answers. An error
  // text when the daemon cannot be started (no binary, it exited, or it did not answer within 10 s).
  static std::expected<std::unique_ptr<PulseDaemon>, std::string> start(
      const std::vector<std::string>& modules = default_modules());

  // Stops the daemon (SIGTERM, SIGKILL after 3 s), reaps it and removes its runtime folder.
  ~PulseDaemon();
  PulseDaemon(const PulseDaemon&) = delete;
  PulseDaemon& operator=(const PulseDaemon&) = delete;

  // The server address for clients ("unix:<runtime folder>/pulse/native").
  const std::string& server() const { return server_; }
  pid_t pid() const { return pid_; }
  const std::filesystem::path& runtime_dir() const { return dir_; }

  // Runs `pactl` against this daemon; its standard output, or an error text with its exit status.
  std::expected<std::string, std::string> pactl(const std::vector<std::string>& args) const;

  // Records `frames` mono f32 frames at `rate` from a source (e.g. "spk.monitor"); blocks until done.
  std::expected<std::vector<float>, std::string> record(const std::string& source, std::uint32_t rate,
                                                        std::size_t frames) const;

  // Plays mono f32 `samples` at `rate` into a sink; blocks until they have been played.
  std::expected<void, std::string> play(const std::string& sink, std::uint32_t rate,
                                        const std::vector<float>& samples) const;

  // Plays mono f32 `period` at `rate` into a sink over and over on one stream, unbroken, until `stop` is
  // requested; what is still queued then is dropped.
  std::expected<void, std::string> play_until(const std::string& sink, std::uint32_t rate,
                                              const std::vector<float>& period, std::stop_token stop) const;

  // The daemon's own log so far (for failure messages).
  std::string log() const;

 private:
  PulseDaemon() = default;
  pid_t pid_ = -1;
  std::filesystem::path dir_;
  std::string server_;
};

// The level of one frequency in a signal: the amplitude of its sinusoid (Goertzel), 0..1 for a full-
// scale tone.
double tone_amplitude(const std::vector<float>& samples, double frequency, double rate);

}  // namespace dovrin::testing
