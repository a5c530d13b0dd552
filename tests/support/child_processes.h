#pragma once
// The test process's own child processes by name, for tests that stop or kill the web processes the
// shell starts (WebKit names them "WebKitWebProces", the kernel's 15 characters of the name).
//
//   for (pid_t pid : children_named("WebKitWebProces")) ::kill(pid, SIGSTOP);

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace dovrin::testing {

// The pids of this process's living children (not yet reaped ones left out) whose command name starts
// with `name`.
inline std::vector<pid_t> children_named(const std::string& name) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "PID (COMM) STATE PPID ..."; the command name may hold spaces, so it is read up to the last ')'.
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string comm = line.substr(open + 1, close - open - 1);
    pid_t ppid = 0;
    char state = 0;
    std::istringstream rest(line.substr(close + 1));
    rest >> state >> ppid;
    if (state != 'Z' && ppid == ::getpid() && comm.starts_with(name)) found.push_back(std::stoi(pid));
  }
  return found;
}

}  // namespace dovrin::testing
