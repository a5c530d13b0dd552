/*
 * Brings up the processes of a screen-cast desktop one after another inside a fresh temporary
 * folder, which holds their sockets, configuration and logs. start() launches the bus, PipeWire,
 * WirePlumber, the source and the portal in that order, since the later ones connect to sockets
 * the earlier ones create, and polls for a sign of readiness between steps. The half-built stack
 * is owned from the moment the folder exists, so a failed step returns an error text while the
 * destructor stops what already runs. missing() can be asked beforehand whether the machine has
 * the needed programs.
 */
#include "tests/support/screencast_stack.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "tests/support/shell_command.h"

namespace dovrin::testing {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Shared by three places that must agree: the source's stream properties, the search in pw-dump's
// output and the portal's --node-name.
constexpr const char* kNodeName = "dovrin-test-screen";

// A name with a slash is checked as it is; others are tried in each PATH folder. With
// "/usr/bin:/bin" (13 characters) the first pass takes 0 to 8, the second 9 to 13, and start = 14
// then ends the loop.
bool on_path(const std::string& program) {
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    if (::access((dirs.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Waits until `ready()` holds, `within` at most.
template <typename Ready>
bool wait_until(Ready ready, std::chrono::milliseconds within) {
  const auto until = Clock::now() + within;
  // The condition is tested before the deadline, so it runs at least once, and a slow check can
  // stretch the wait beyond `within`.
  while (!ready()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

}  // namespace

std::optional<std::string> ScreenCastStack::missing() {
  // Python is given by absolute path because the portal is started with that very interpreter,
  // whatever PATH would find first.
  const std::vector<std::pair<std::string, std::string>> needed = {{"dbus-daemon", "dbus"},
                                                                   {"pipewire", "pipewire-bin"},
                                                                   {"wireplumber", "wireplumber"},
                                                                   {"pw-dump", "pipewire-bin"},
                                                                   {"gst-launch-1.0", "gstreamer1.0-tools"},
                                                                   {"/usr/bin/python3", "python3"}};
  std::string lacking;
  for (const auto& [program, package] : needed) {
    if (!on_path(program)) lacking += program + " (" + package + ") ";
  }
  // The sink is a GStreamer plugin and gi a Python module, neither of which a PATH search can
  // find, so each is probed by loading it.
  if (test::run_shell("gst-inspect-1.0 pipewiresink >/dev/null 2>&1").status != 0)
    lacking += "pipewiresink (gstreamer1.0-pipewire) ";
  if (test::run_shell("/usr/bin/python3 -c 'from gi.repository import Gio' >/dev/null 2>&1").status != 0)
    lacking += "python3 gi (python3-gi) ";
  if (lacking.empty()) return std::nullopt;
  return "not installed: " + lacking;
}

std::expected<std::unique_ptr<ScreenCastStack>, std::string> ScreenCastStack::start(const Options& options) {
  std::string pattern = (std::filesystem::temp_directory_path() / "dovrin-screencast-XXXXXX").string();
  // mkdtemp overwrites the XXXXXX in place, so `pattern` holds the real folder name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(std::string("mkdtemp failed"));
  // The constructor is private, which rules out make_unique. From here on, each early return
  // destroys the stack; logs() is evaluated into the error text before that removes the folder.
  std::unique_ptr<ScreenCastStack> s(new ScreenCastStack());
  s->dir_ = pattern;
  const std::string dir = s->dir_.string();
  const std::string socket = dir + "/bus";
  s->bus_address_ = "unix:path=" + socket;
  {
    // The inner scope closes the stream, so the configuration is flushed to disk before
    // dbus-daemon reads it.
    std::ofstream config(s->dir_ / "bus.conf");
    config << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>unix:path="
           << socket
           << "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
              "<allow eavesdrop=\"true\"/><allow own=\"*\"/><allow user=\"*\"/></policy></busconfig>\n";
  }
  // The runtime, home, configuration and state folders all point into the temporary one, to keep
  // the user's own session and settings out of the test.
  const std::vector<std::pair<std::string, std::string>> env = {{"XDG_RUNTIME_DIR", dir},
                                                                {"HOME", dir},
                                                                {"XDG_CONFIG_HOME", dir + "/config"},
                                                                {"XDG_STATE_HOME", dir + "/state"},
                                                                {"DBUS_SESSION_BUS_ADDRESS", s->bus_address_},
                                                                {"PIPEWIRE_DEBUG", "2"},
                                                                {"DISPLAY", ""},
                                                                {"WAYLAND_DISPLAY", ""}};
  // Fills `slot` only on success; a failure is reported with the program's name in front. The log
  // names passed here are the ones logs() reads back.
  const auto started = [&](std::unique_ptr<Driven>& slot, std::vector<std::string> argv,
                           const std::string& log) -> std::expected<void, std::string> {
    auto d = Driven::start(argv, env, dir + "/" + log);
    if (!d) return std::unexpected(argv[0] + ": " + d.error());
    slot = std::move(*d);
    return {};
  };

  if (auto r = started(s->bus_, {"dbus-daemon", "--config-file=" + dir + "/bus.conf", "--nofork", "--print-address"},
                       "bus.log");
      !r)
    return std::unexpected(r.error());
  // --print-address makes the daemon print its address, which begins with "unix:", once it has one
  // to offer.
  if (!s->bus_->wait_for("unix:", 10s)) return std::unexpected("the session bus did not start: " + s->logs());

  if (auto r = started(s->pipewire_, {"pipewire"}, "pipewire.log"); !r) return std::unexpected(r.error());
  // PipeWire's socket appearing in the runtime folder is the sign that clients can be started; the
  // portal is later given the same path.
  if (!wait_until([&] { return std::filesystem::exists(dir + "/pipewire-0"); }, 10s))
    return std::unexpected("PipeWire did not start: " + s->logs());
  // There is no wait here: WirePlumber's arrival is checked together with the source's, in one
  // pw-dump.
  if (auto r = started(s->wireplumber_, {"wireplumber"}, "wireplumber.log"); !r) return std::unexpected(r.error());

  // The defaults give "video/x-raw,format=BGRx,width=1280,height=720,framerate=30/1". The colour
  // below gets a full alpha byte, so 0xFF0000 becomes 0xFFFF0000 and is passed as decimal
  // 4294901760.
  const std::string caps = "video/x-raw,format=" + options.format + ",width=" + std::to_string(options.width) +
                           ",height=" + std::to_string(options.height) + ",framerate=30/1";
  // The sink in its default mode follows PipeWire's clock, like a desktop that keeps drawing while a
  // viewer lags. Made to drive the graph itself (mode=provide), it starts a cycle only after drawing
  // into a free buffer, and a viewer that lags by all of its buffers stops it for good.
  if (auto r = started(s->source_,
                       {"gst-launch-1.0", "-q", "videotestsrc", "is-live=true", "pattern=" + options.pattern,
                        "foreground-color=" + std::to_string(0xFF000000u | options.rgb), "!", caps, "!", "pipewiresink",
                        std::string("stream-properties=props,media.class=Video/Source,node.name=") + kNodeName},
                       "source.log");
      !r)
    return std::unexpected(r.error());
  // run_shell takes no environment, so the runtime folder is set in the command itself. If pw-dump
  // fails, its output lacks the names sought and the poll simply tries again.
  const auto dump = [&] { return test::run_shell("XDG_RUNTIME_DIR=" + test::quote(dir) + " pw-dump 2>/dev/null").out; };
  if (!wait_until(
          [&] {
            const auto all = dump();
            // A plain text search for both names; one without the other is not enough, as the node
            // needs WirePlumber to link it to a viewer.
            return all.find(kNodeName) != std::string::npos && all.find("WirePlumber") != std::string::npos;
          },
          20s))
    return std::unexpected("the video source or WirePlumber did not come up: " + s->logs());

  std::vector<std::string> portal = {"/usr/bin/python3",
                                     DOVRIN_SCREENCAST_PORTAL_SCRIPT,
                                     "--bus",
                                     s->bus_address_,
                                     "--node-name",
                                     kNodeName,
                                     "--pipewire-socket",
                                     dir + "/pipewire-0",
                                     "--width",
                                     std::to_string(options.width),
                                     "--height",
                                     std::to_string(options.height),
                                     "--start-response",
                                     std::to_string(options.start_response)};
  // The flag is left out entirely when no method is to stay silent.
  if (!options.silent.empty()) {
    portal.push_back("--silent");
    portal.push_back(options.silent);
  }
  if (auto r = started(s->portal_, portal, "portal.log"); !r) return std::unexpected(r.error());
  // Waiting for this line keeps a test from calling the portal before it can answer.
  if (!s->portal_->wait_for("ready", 10s)) return std::unexpected("the scripted portal did not start: " + s->logs());
  return s;
}

// Clients go before the servers they are connected to. Resetting an empty pointer does nothing, so
// this also serves a partly started stack or one whose source was stopped earlier. The folder goes
// last, and the error code keeps a failed removal from throwing out of the destructor.
ScreenCastStack::~ScreenCastStack() {
  portal_.reset();
  source_.reset();
  wireplumber_.reset();
  pipewire_.reset();
  bus_.reset();
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

std::string ScreenCastStack::logs() const {
  std::string out;
  for (const char* log : {"bus.log", "pipewire.log", "wireplumber.log", "source.log", "portal.log"}) {
    // Reads as empty for a part that has not started yet, which is then skipped, so this can be
    // called at any stage of start().
    const auto text = test::read_text(dir_ / log);
    if (!text.empty()) out += std::string("\n--- ") + log + "\n" + text;
  }
  return out;
}

}  // namespace dovrin::testing
