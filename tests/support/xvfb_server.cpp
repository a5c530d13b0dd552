#include "tests/support/xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace dovrin::testing {

namespace {

// Display numbers are spread by process id and never tried twice by one process. Xvfb's own search
// (-displayfd without a number) starts at 0 every time, so a display one test has just stopped would at
// once be taken by a test running beside it, and the first test's "the server is gone" checks would
// reach the other test's server.
int display_candidate() {
  static std::atomic<unsigned> tried{0};
  const unsigned n = tried.fetch_add(1);
  return 100 + static_cast<int>((static_cast<unsigned>(::getpid()) * 97u + n * 7u) % 29000u);
}

struct Spawned {
  pid_t pid = -1;
  std::string number;  // empty when that display was taken or Xvfb did not answer within 10 s
};

// Starts Xvfb on display `display` and waits until it reports that it accepts connections there.
std::expected<Spawned, std::string> spawn_on(int display, int width, int height) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected("pipe failed");
  // Xvfb writes the display number to this descriptor once it accepts connections.
  const int child_fd = 3;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], child_fd);
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  std::vector<std::string> args = {"Xvfb",       ":" + std::to_string(display),
                                   "-displayfd", std::to_string(child_fd),
                                   "-screen",    "0",
                                   screen,       "-nolisten",
                                   "tcp",        "-noreset"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Spawned spawned;
  const int rc = posix_spawnp(&spawned.pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return std::unexpected("Xvfb could not be started (is the xvfb package installed?)");
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[32];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;  // Xvfb ended: the display was taken
    spawned.number.append(buf, static_cast<std::size_t>(n));
    if (spawned.number.find('\n') != std::string::npos) break;
  }
  ::close(fds[0]);
  while (!spawned.number.empty() && spawned.number.back() == '\n') spawned.number.pop_back();
  return spawned;
}

}  // namespace

std::expected<std::unique_ptr<XvfbServer>, std::string> XvfbServer::start(int width, int height) {
  auto server = std::unique_ptr<XvfbServer>(new XvfbServer());
  for (int attempt = 0; attempt < 20 && server->display_.empty(); ++attempt) {
    auto spawned = spawn_on(display_candidate(), width, height);
    if (!spawned) return std::unexpected(spawned.error());
    server->pid_ = spawned->pid;
    if (spawned->number.empty()) {
      server->stop();  // reaps it (or ends one that did not answer)
      continue;
    }
    server->display_ = ":" + spawned->number;
  }
  if (server->display_.empty()) return std::unexpected("Xvfb did not start on a free display within 20 tries");
  server->connection_ = xcb_connect(server->display_.c_str(), nullptr);
  if (xcb_connection_has_error(server->connection_)) return std::unexpected("Xvfb does not accept connections");
  return server;
}

void XvfbServer::stop() {
  if (connection_) {
    xcb_disconnect(connection_);
    connection_ = nullptr;
  }
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
}

XvfbServer::~XvfbServer() { stop(); }

void XvfbServer::fill(int x, int y, int width, int height, std::uint32_t rgb) {
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  const xcb_gcontext_t gc = xcb_generate_id(connection_);
  const std::uint32_t values[] = {rgb, 0};
  xcb_create_gc(connection_, gc, screen->root, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
  const xcb_rectangle_t r{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height)};
  xcb_poly_fill_rectangle(connection_, screen->root, gc, 1, &r);
  xcb_free_gc(connection_, gc);
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));  // a round trip
}

void XvfbServer::move_pointer(int x, int y) {
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  xcb_warp_pointer(connection_, XCB_NONE, screen->root, 0, 0, 0, 0, static_cast<std::int16_t>(x),
                   static_cast<std::int16_t>(y));
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

}  // namespace dovrin::testing
