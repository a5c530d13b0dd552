#pragma once
// The process entry over any window shell and model: reads the environment and the command line,
// settles the configuration directory and logging, builds the shell on the context thread, runs it
// with the set-up step and the exit handshake, and answers the exit status.

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/main/args.h"
#include "desktop/main/context_thread.h"
#include "desktop/main/desktop.h"
#include "desktop/main/startup.h"
#include "runtime/log.h"

namespace dovrin::desktop {

// A built window shell with what the set-up step needs of it.
struct BuiltShell {
  std::unique_ptr<WindowShell> shell;
  SetupHooks hooks;
  // Runs on the main thread once the shell's loop has ended, before the shell is destroyed: waits for
  // the work of other threads that still uses the shell.
  std::function<void()> after_loop = {};
};

template <typename M>
struct AppParts {
  // Builds the window shell for `args` with the application's handlers registered (commands over the
  // desktop's bridge and doorbell, the deep-link listener); runs on the context thread. Fails with the
  // build error's text.
  std::function<std::expected<BuiltShell, std::string>(const Args& args, Desktop<M>& desktop)> build_shell;
  // Makes the model on the "core" thread.
  typename Desktop<M>::MakeModel make_model;
  // Runs last on the main thread with the exit status and answers the process's status; also when the
  // core did not stop in time and the process ends without waiting for it. The updater's restart
  // replaces the process here.
  std::function<int(int status)> on_end = {};
};

// `main`: names the arguments it ignores that look like options on standard error, and answers 0 after a normal end, 1 when the shell cannot be built (its error on standard error),
// 101 when building it threw. `smoke_env` tells whether DOVRIN_SMOKE is present.
template <typename M>
int run_app(std::span<const std::string_view> argv, bool smoke_env, AppParts<M> parts) {
  const std::span<const std::string_view> after_program = argv.empty() ? argv : argv.subspan(1);
  const Args args = parse_args(after_program, smoke_env);
  std::fputs(unknown_options_notice(after_program).c_str(), stderr);
  const std::optional<std::filesystem::path> config_dir = resolve_config_dir(args);
  install_logging(config_dir);
  forward_glib_logs();
  log::info(kLogTarget, "desktop starting",
            {{"smoke", args.smoke},
             {"config_dir", config_dir ? config_dir->string() : std::string("None")},
             {"version", kVersion}});

  Desktop<M> desktop(args, config_dir, std::move(parts.make_model));
  std::expected<BuiltShell, std::string> built = std::unexpected(std::string());
  auto context = on_context_thread([&] { built = parts.build_shell(args, desktop); });
  if (!context) {
    std::fprintf(stderr, "%s\n", std::string(describe(context.error())).c_str());
    return 101;
  }
  if (!built) {
    std::fprintf(stderr, "Error: %s\n", built.error().c_str());
    return 1;
  }
  WindowShell& shell = *built->shell;
  const int status = shell.run(
      [&] {
        if (auto set_up = desktop.setup(shell, built->hooks); !set_up) {
          std::fprintf(stderr, "set-up failed: %s\n", set_up.error().c_str());
          std::abort();
        }
      },
      [&] { desktop.on_exit(); });
  if (built->after_loop) built->after_loop();
  const bool core_finished = desktop.core_finished();
  const int end_status = parts.on_end ? parts.on_end(status) : status;
  if (!core_finished) {
    // The core did not shut down within the exit's 2 s: end without waiting for it.
    std::fflush(nullptr);
    std::_Exit(end_status);
  }
  return end_status;
}

}  // namespace dovrin::desktop
