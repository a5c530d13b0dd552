#include "tests/support/shell_command.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

namespace dovrin::test {

namespace {

// Sends SIGKILL to every child of the calling (single-threaded) process, as listed by /proc. Only
// async-signal-safe calls: it runs in a child forked from a multi-threaded test.
void kill_children() {
  char path[64] = "/proc/self/task/";
  char* end = path + 16;
  char digits[24];
  int n = 0;
  for (long tid = ::syscall(SYS_gettid); tid > 0; tid /= 10) digits[n++] = static_cast<char>('0' + tid % 10);
  while (n > 0) *end++ = digits[--n];
  for (const char* s = "/children"; *s != '\0';) *end++ = *s++;
  *end = '\0';
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char text[4096];
  const ssize_t got = ::read(fd, text, sizeof text);
  ::close(fd);
  long pid = 0;
  for (ssize_t i = 0; i < got; ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      pid = pid * 10 + (text[i] - '0');
    } else {
      if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
      pid = 0;
    }
  }
  if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

// The keeper: runs `command` with sh as a subreaper, so that every process the command leaves behind
// becomes its child, and ends once all of them did, with the shell's status. Whatever is still alive
// `leftovers` after the shell ended is killed. Only async-signal-safe calls.
[[noreturn]] void keep(const char* command, std::chrono::milliseconds leftovers) {
  ::signal(SIGCHLD, SIG_DFL);
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) ::_exit(127);
  const pid_t shell = ::fork();
  if (shell < 0) ::_exit(127);
  if (shell == 0) {
    ::execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(STDOUT_FILENO);  // the reader sees the end once the command's processes closed theirs
  int shell_status = 0;
  while (::waitpid(shell, &shell_status, 0) < 0 && errno == EINTR) {
  }
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const long long deadline = now.tv_sec * 1'000'000'000LL + now.tv_nsec + leftovers.count() * 1'000'000LL;
  bool killed = false;
  for (;;) {
    int status = 0;
    const pid_t reaped = ::waitpid(-1, &status, WNOHANG);
    if (reaped < 0 && errno == ECHILD) break;
    if (reaped > 0) continue;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    if (!killed && now.tv_sec * 1'000'000'000LL + now.tv_nsec >= deadline) {
      static constexpr char kNote[] = "run_shell: killing the processes the command left running\n";
      [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kNote, sizeof kNote - 1);
      killed = true;
    }
    if (killed) kill_children();  // again each pass: their own orphans come to the keeper in turn
    const timespec pause{0, 10'000'000};
    ::nanosleep(&pause, nullptr);
  }
  if (WIFEXITED(shell_status)) ::_exit(WEXITSTATUS(shell_status));
  const int signal = WIFSIGNALED(shell_status) ? WTERMSIG(shell_status) : SIGKILL;
  ::signal(signal, SIG_DFL);
  ::raise(signal);
  ::_exit(127);
}

}  // namespace

std::string quote(std::string_view arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

CommandOutcome run_shell(const std::string& command, std::chrono::milliseconds leftovers) {
  CommandOutcome outcome;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return outcome;
  const pid_t keeper = ::fork();
  if (keeper < 0) {
    ::close(out[0]);
    ::close(out[1]);
    return outcome;
  }
  if (keeper == 0) {
    if (::dup2(out[1], STDOUT_FILENO) < 0) ::_exit(127);  // the copy is open across exec
    ::close(out[0]);
    ::close(out[1]);
    keep(command.c_str(), leftovers);
  }
  ::close(out[1]);
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n > 0) {
      outcome.out.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(out[0]);
  int raw = 0;
  while (::waitpid(keeper, &raw, 0) < 0) {
    if (errno != EINTR) return outcome;
  }
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return outcome;
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::filesystem::path binary_dir() {
  const char* dir = std::getenv("DOVRIN_BINARY_DIR");
  return dir ? std::filesystem::path(dir) : std::filesystem::path("build");
}

std::filesystem::path source_dir() {
  const char* dir = std::getenv("DOVRIN_SOURCE_DIR");
  return dir ? std::filesystem::path(dir) : std::filesystem::current_path();
}

std::string with_own_display(std::string_view screen) {
  const char* source = std::getenv("DOVRIN_SOURCE_DIR");
  const std::filesystem::path script = std::filesystem::path(source ? source : ".") / "tests/support/with_xvfb.sh";
  return quote(script.string()) + " " + quote(screen) + " ";
}

}  // namespace dovrin::test
