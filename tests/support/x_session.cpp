#include "tests/support/x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace dovrin::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Forks and execs `argv` with `env` added; `setup` runs in the child before exec.
template <typename Setup>
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
            Setup setup) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::setpgid(0, 0);
  for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
  setup();
  ::execvp(args[0], args.data());
  std::fprintf(stderr, "cannot start %s: %s\n", args[0], std::strerror(errno));
  ::_exit(127);
}

// SIGTERM, then SIGKILL after `grace`; reaps the process. Its exit status when it exited.
std::optional<int> stop(pid_t pid, std::chrono::milliseconds grace) {
  if (pid <= 0) return std::nullopt;
  ::kill(-pid, SIGTERM);
  const auto until = Clock::now() + grace;
  int status = 0;
  while (true) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
    if (done < 0) return std::nullopt;
    if (Clock::now() >= until) break;
    std::this_thread::sleep_for(20ms);
  }
  ::kill(-pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return std::nullopt;
}

// Whether a process of `group` still runs (one that has ended but is not yet reaped does not count).
bool group_runs(pid_t group) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream file(entry.path() / "stat");
    std::string stat;
    if (!file || !std::getline(file, stat)) continue;
    // pid (name) state ppid pgrp ...: the name may hold spaces and parentheses, so read after the last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    long ppid = 0, pgrp = 0;
    if (rest >> state >> ppid >> pgrp && pgrp == group && state != 'Z' && state != 'X') return true;
  }
  return false;
}

// Waits up to `grace` for the processes left in `group` (a driven program's helpers, which outlive it by
// a moment and may still write into the test's folders) to end, then kills what is left and waits for
// the group to empty.
void settle_group(pid_t group, std::chrono::milliseconds grace) {
  if (group <= 0) return;
  const auto empty = [group] { return !group_runs(group); };
  for (const auto until = Clock::now() + grace; !empty() && Clock::now() < until;) std::this_thread::sleep_for(20ms);
  if (empty()) return;
  ::kill(-group, SIGKILL);
  for (const auto until = Clock::now() + 5s; !empty() && Clock::now() < until;) std::this_thread::sleep_for(20ms);
}

bool exited(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace

std::expected<std::unique_ptr<XSession>, std::string> XSession::start() {
  std::unique_ptr<XSession> x(new XSession());
  auto xvfb = XvfbServer::start(1600, 1200);
  if (!xvfb) return std::unexpected(xvfb.error());
  x->xvfb_ = std::move(*xvfb);
  x->display_ = x->xvfb_->display();
  const auto until = Clock::now() + 20s;

  x->wm_ = spawn({"openbox", "--sm-disable"}, {{"DISPLAY", x->display_}}, [] {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
  });
  // openbox sets the root window's supporting-WM check once it manages the screen.
  while (Clock::now() < until) {
    if (exited(x->wm_)) return std::unexpected(std::string("openbox ended"));
    if (x->run("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") != std::string::npos) return x;
    std::this_thread::sleep_for(50ms);
  }
  return std::unexpected(std::string("openbox did not start"));
}

XSession::~XSession() { stop(wm_, 3s); }

std::string XSession::run(const std::string& command) const {
  const std::string line = "DISPLAY=" + display_ + " " + command;
  std::string out;
  if (FILE* pipe = ::popen(line.c_str(), "r")) {
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    ::pclose(pipe);
  }
  return out;
}

std::expected<std::unique_ptr<Driven>, std::string> Driven::start(
    const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
    const std::string& stderr_file) {
  // Close-on-exec, so that a program started later does not hold this one's input open (it would never
  // read the end of it); the child's own copies on 0 and 1 stay open across its exec.
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
    return std::unexpected(std::string("pipe: ") + std::strerror(errno));
  std::unique_ptr<Driven> d(new Driven());
  d->pid_ = spawn(argv, env, [&] {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    if (!stderr_file.empty()) {
      const int err = ::open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err >= 0) ::dup2(err, 2);
    }
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
  });
  ::close(in[0]);
  ::close(out[1]);
  d->in_ = in[1];
  d->out_ = out[0];
  if (d->pid_ < 0) return std::unexpected(std::string("fork: ") + std::strerror(errno));
  return d;
}

Driven::~Driven() {
  if (in_ >= 0) ::close(in_);
  if (!status_) stop(pid_, 5s);
  settle_group(pid_, 10s);
  if (out_ >= 0) ::close(out_);
}

void Driven::send(const std::string& line) {
  const std::string text = line + "\n";
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = ::write(in_, text.data() + sent, text.size() - sent);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

bool Driven::read_some(std::chrono::milliseconds timeout) {
  pollfd p{out_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return true;
  char buffer[65536];
  const ssize_t got = ::read(out_, buffer, sizeof buffer);
  if (got <= 0) return false;
  partial_.append(buffer, static_cast<std::size_t>(got));
  transcript_.append(buffer, static_cast<std::size_t>(got));
  std::size_t end = 0;
  while ((end = partial_.find('\n')) != std::string::npos) {
    pending_.push_back(partial_.substr(0, end));
    partial_.erase(0, end + 1);
  }
  return true;
}

std::optional<std::string> Driven::wait_for(const std::string& text, std::chrono::milliseconds timeout) {
  const auto until = Clock::now() + timeout;
  while (true) {
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      if (pending_[i].find(text) == std::string::npos) continue;
      std::string line = pending_[i];
      pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left <= 0ms) return std::nullopt;
    if (!read_some(std::min(left, std::chrono::milliseconds(100)))) return std::nullopt;
  }
}

std::vector<std::string> Driven::lines_for(std::chrono::milliseconds window) {
  const auto until = Clock::now() + window;
  while (Clock::now() < until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (!read_some(std::max(left, std::chrono::milliseconds(1)))) break;
  }
  return std::exchange(pending_, {});
}

std::optional<int> Driven::wait_exit(std::chrono::milliseconds timeout) {
  if (in_ >= 0) {
    ::close(in_);
    in_ = -1;
  }
  const auto until = Clock::now() + timeout;
  int status = 0;
  while (Clock::now() < until) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      settle_group(pid_, 10s);
      return status_;
    }
    read_some(20ms);
  }
  return std::nullopt;
}

}  // namespace dovrin::testing
