/*
 * Stores under a mutex the program an install picked and later replaces the process with it;
 * without an earlier `request` the exit status passes through.
 */
#include "desktop/updates/restart.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "desktop/updates/updates.h"
#include "runtime/log.h"

namespace dovrin::desktop::updates {

void Restart::request(const InstallRoot& root) {
  std::lock_guard held(mutex_);
  program_ = current_program(root);
}

std::optional<std::filesystem::path> Restart::requested() const {
  std::lock_guard held(mutex_);
  return program_;
}

int Restart::exec_if_requested(char** argv, int status) const {
  auto program = requested();
  if (!program) return status;
  // A successful exec discards stdio buffers still in memory, so they are written out first.
  std::fflush(nullptr);
  ::execv(program->c_str(), argv);
  log::error(kLogTarget, fmt::format("restart: {}: {}", program->string(), std::strerror(errno)));
  return 1;
}

}  // namespace dovrin::desktop::updates
