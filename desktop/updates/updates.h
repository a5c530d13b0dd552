#pragma once
// The updater's shared state and its face to the page: whether updates are on, whether this copy may
// install them, the automatic checks (5 s after start, then 6 hours after the end of each check), the
// status shown to the page (the event "update"), the check and install flows, and the bodies of the
// commands update_check, update_status and update_install.
//
//   auto updates = updates::start(shell, args.smoke, restart);   // before the page can send a command
//   hooks.update_status = [updates] { return updates->update_status(); };
//
// One mutex guards `found`, `status` and `can_install`. The test whether a check or an install may start
// and the move to Checking or Downloading happen under one hold of it, so at most one runs at a time;
// it is never held across the network, a download or an install, nor while an event is emitted.
// Log target dovrin_desktop::updates.

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/shell/window_shell.h"
#include "desktop/updates/install_root.h"
#include "desktop/updates/manifest.h"
#include "desktop/updates/pacer.h"
#include "desktop/updates/settings.h"
#include "desktop/updates/status.h"
#include "desktop/updates/version.h"
#include "runtime/clock.h"
#include "runtime/thread.h"

namespace dovrin::desktop::updates {

inline constexpr std::string_view kLogTarget = "dovrin_desktop::updates";
inline constexpr std::string_view kCheckFailed = "Couldn't reach the update server. Is Tailscale connected?";
inline constexpr std::string_view kInstallFailed = "The update couldn't be installed. Your app is unchanged.";
// The manifest request's time-out, and the download's.
inline constexpr std::chrono::seconds kRequestTimeout{15};
inline constexpr std::chrono::seconds kDownloadTimeout{900};
// The first automatic check comes this long after start; each next one this long after the last ended.
inline constexpr std::chrono::seconds kFirstCheck{5};
inline constexpr std::chrono::seconds kCheckPeriod{21'600};

// What start decides and what the flows use; tests fill it themselves.
struct Options {
  bool enabled = false;
  std::optional<InstallRoot> root;  // set exactly when this copy may install
  // The component's settings, or why they could not be read (then every check fails with that).
  std::expected<Settings, std::string> settings = Settings{};
  std::chrono::milliseconds request_timeout = kRequestTimeout;
  std::chrono::milliseconds download_timeout = kDownloadTimeout;
  std::string running_version = std::string(kRunningVersion);
  const rt::Clock* clock = &rt::system_clock();
  // Asks the application to quit through its ordinary exit path and then start R/current/bin/dovrin.
  std::function<void(const InstallRoot& root)> restart;
  // The install step, run on a thread of its own; whatever it throws is a failed install.
  std::function<std::expected<void, std::string>(const InstallRoot&, const std::filesystem::path& archive,
                                                 std::string_view version)>
      install_job = install_release;
};

class Updates {
 public:
  Updates(WindowShell& shell, Options options);
  // Stops the checker, ends transfers under way, and waits for the threads this object started.
  ~Updates();
  Updates(const Updates&) = delete;
  Updates& operator=(const Updates&) = delete;

  Status status() const;
  bool can_install() const { return can_install_; }
  std::optional<Release> found() const;

  // Stores `status` as current, then emits "update" with its JSON to every window; a failed emission is
  // a WARN record "emit update: {}" and nothing more.
  void show(Status status);

  // The check, to completion on the calling thread (see the header's comment for the order of events).
  void check(bool manual);
  // The install of the found release, to completion on the calling thread.
  void install();

  // The command bodies. update_check and update_install start their flow on a task thread and return
  // at once (the reply is null); update_status replies with the status's JSON.
  void update_check();
  std::string update_status() const;
  void update_install();

  // Starts the checker thread "update-checker" (only when updates are on; once).
  void start_checker();
  // The checker's clock waits (tests move a ManualClock, then wake it).
  Pacer& pacer() { return pacer_; }
  // Waits for the task threads started so far (tests).
  void wait_tasks();

 private:
  std::unique_lock<std::mutex> lock() const { return std::unique_lock(mutex_); }
  void spawn_task(std::function<void()> body);
  void run_checker();
  CheckOutcome find(bool manual, std::optional<Release>& release);

  WindowShell& shell_;
  const Options options_;
  const bool can_install_;
  std::atomic<bool> abort_{false};
  Pacer pacer_;

  mutable std::mutex mutex_;
  std::optional<Release> found_;
  Status status_;

  std::mutex tasks_mutex_;
  std::vector<rt::NamedThread> tasks_;
  rt::NamedThread checker_;
};

// `updates::start`: decides whether updates are on (the build's "updater" entry, `smoke`), whether this
// copy may install (the running executable's install root, whose replaced version is removed now),
// makes the shared object and starts the checker when updates are on.
std::shared_ptr<Updates> start(WindowShell& shell, bool smoke, std::function<void(const InstallRoot&)> restart);

// As `start`, from a given configuration entry and executable path (tests and probes).
std::shared_ptr<Updates> start_with(WindowShell& shell, std::string_view section, bool smoke,
                                    const std::optional<std::filesystem::path>& exe, Options base);

}  // namespace dovrin::desktop::updates
