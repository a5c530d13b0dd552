#pragma once
// A private X display for window tests: Xvfb with the openbox window manager (keeping above, sticky
// windows and the focus are the window manager's work), both started as child processes and stopped
// by their pids; and a driven child process with its standard input and output on pipes.
//
//   auto x = XSession::start();                                 // Xvfb :N and openbox
//   auto app = Driven::start({"dbus-run-session", "--", bin}, {{"DISPLAY", x->display()}});
//   app->send("compact 1");
//   auto line = app->wait_for("DONE compact");                  // the first line holding it, or none
//   x->run("xdotool getwindowfocus");                           // an X client on the display

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/xvfb_server.h"

namespace dovrin::testing {

class XSession {
 public:
  // Starts Xvfb on a free display (1600 x 1200, 24 bits) and openbox on it; waits until openbox manages
  // the screen. An error text when either cannot be started within 20 s.
  static std::expected<std::unique_ptr<XSession>, std::string> start();
  // Stops openbox (SIGTERM, SIGKILL after 3 s), then Xvfb, and reaps both.
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  // ":N"
  const std::string& display() const { return display_; }
  // Runs `command` with sh on this display and answers its standard output.
  std::string run(const std::string& command) const;

 private:
  XSession() = default;
  std::unique_ptr<XvfbServer> xvfb_;
  std::string display_;
  pid_t wm_ = -1;
};

class Driven {
 public:
  // Starts `argv` with the environment extended by `env`; standard error goes to `stderr_file` (none:
  // inherited).
  static std::expected<std::unique_ptr<Driven>, std::string> start(
      const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
      const std::string& stderr_file = "");
  // Closes its input, then SIGTERM (SIGKILL after 5 s), and reaps it.
  ~Driven();
  Driven(const Driven&) = delete;
  Driven& operator=(const Driven&) = delete;

  // Writes one line to its standard input.
  void send(const std::string& line);
  // Waits for a line of output holding `text` that no earlier call took, oldest first, and takes it; none
  // after `timeout`. Lines output in between stay for later calls.
  std::optional<std::string> wait_for(const std::string& text,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Every line read so far (including the consumed ones), for failure messages.
  const std::string& transcript() const { return transcript_; }
  // Takes every line not taken yet, with those read in the next `window` (for checking that nothing
  // more comes).
  std::vector<std::string> lines_for(std::chrono::milliseconds window);
  // Waits for the process to end by itself; its exit status, or none after `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);

 private:
  Driven() = default;
  // Reads what is available within `timeout` into the pending lines; false at end of output.
  bool read_some(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string partial_;
  std::vector<std::string> pending_;
  std::string transcript_;
  std::optional<int> status_;
};

}  // namespace dovrin::testing
