#pragma once
// The restart after an install: the install asks for it (and the application to quit); once the
// ordinary exit path has run (core stopped, settings saved), `main` replaces the process with the new
// version's program and the original arguments.
//
//   updates::Restart restart;
//   ... updates::start(shell, smoke, [&](const InstallRoot& r) { restart.request(r); shell.quit(0); });
//   int status = run_app(...);
//   return restart.exec_if_requested(argv, status);

#include <filesystem>
#include <mutex>
#include <optional>

#include "desktop/updates/install_root.h"

namespace dovrin::desktop::updates {

class Restart {
 public:
  // Remembers R/current/bin/dovrin of `root` as the program to start (any thread).
  void request(const InstallRoot& root);
  std::optional<std::filesystem::path> requested() const;

  // With a request: flushes output and execs the program with `argv` (argv[0] included, null-terminated);
  // returns only when that fails (an ERROR record "restart: {}"), answering 1. Without one answers
  // `status`.
  int exec_if_requested(char** argv, int status) const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> program_;
};

}  // namespace dovrin::desktop::updates
