/*
 * Runs the program a second time inside its own session bus and virtual display, and builds shell
 * options that hold a page's files in memory. The first process stays behind as a supervisor: it
 * keeps the X server, waits, passes stop signals down and turns the run's end into an exit status.
 * An environment variable tells the two processes apart, so it has to be set before the spawn
 * hands `environ` on.
 */
#include "bench/support/page_shell.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/support/xvfb_server.h"

extern char** environ;

namespace dovrin::bench {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The run under the display, while it runs: a stop asked of this process is passed on to it, so that
// the waiting goes on to its end and the Xvfb is stopped after it.
std::atomic<pid_t> running_run{-1};

void pass_on(int sig) {
  if (const pid_t run = running_run.load(); run > 0) ::kill(run, sig);
}

}  // namespace

std::optional<int> rerun_under_display(int argc, char** argv) {
  if (std::getenv("DOVRIN_BENCH_DISPLAY")) return std::nullopt;
  auto x = testing::XvfbServer::start(1600, 1200);
  if (!x) {
    std::fprintf(stderr, "no display for the benchmark: %s\n", x.error().c_str());
    return 1;
  }
  ::setenv("DOVRIN_BENCH_DISPLAY", "1", 1);
  ::setenv("DISPLAY", (*x)->display().c_str(), 1);
  std::vector<char*> command{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
  for (int i = 0; i < argc; ++i) command.push_back(argv[i]);
  command.push_back(nullptr);
  pid_t run = -1;
  if (const int rc = ::posix_spawnp(&run, command[0], nullptr, nullptr, command.data(), environ); rc != 0) {
    std::fprintf(stderr, "dbus-run-session: %s\n", std::strerror(rc));
    return 1;
  }
  // Stored before the handlers go in, so that the first signal they catch already finds a pid to
  // pass it to.
  running_run.store(run);
  struct sigaction passing {};
  passing.sa_handler = pass_on;
  sigemptyset(&passing.sa_mask);
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &passing, nullptr);
  int status = 0;
  // The handlers are set without SA_RESTART, so a signal breaks waitpid off with EINTR and the
  // wait is taken up again.
  while (::waitpid(run, &status, 0) < 0 && errno == EINTR) {
  }
  running_run.store(-1);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A run killed by SIGTERM (15) answers 143, as shells report it.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

desktop::shell::ShellOptions page_options(const std::string& id, const std::string& dir, const std::string& page,
                                          const std::vector<std::string>& files) {
  desktop::shell::ShellOptions options;
  options.application_id = id;
  options.single_instance = false;
  for (const std::string& name : files) {
    const bool html = name.ends_with(".html");
    // A name that does not end in .html is served as JavaScript.
    options.extra_pages["/" + name] = {
        html ? "text/html; charset=utf-8" : "text/javascript", read_file(dir + "/" + name), {}};
  }
  options.windows = {desktop::shell::WindowSpec{.label = "main", .page = page}};
  return options;
}

}  // namespace dovrin::bench
