#include "desktop/links/system_open.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "runtime/thread.h"

extern char** environ;

namespace dovrin::desktop::links {

std::expected<void, std::string> system_open(const std::string& target) {
  std::string program = "xdg-open";
  std::string argument = target;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  if (const int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ); rc != 0)
    return std::unexpected(std::string(std::strerror(rc)));
  auto waiter = rt::try_spawn_named("open-wait", [pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  });
  // Without a waiter the child is reaped by nobody until the process ends; it still runs.
  if (waiter) waiter->detach();
  return {};
}

}  // namespace dovrin::desktop::links
