/*
 * Runs update checks and installs on background threads and publishes their status to the page. A
 * timed thread starts automatic checks, while page requests get a task thread each. `check` and
 * `install` claim the updater by storing a busy status under the state lock, so they do not
 * overlap. A found release waits in `found_` until `install` downloads, verifies and installs it
 * and asks for the restart. The threads use `this`, so the destructor joins them.
 */
#include "desktop/updates/updates.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <optional>

#include <fmt/format.h>

#include "desktop/updates/updater.h"
#include "runtime/log.h"

namespace dovrin::desktop::updates {

namespace {

// The download's progress in whole percent, told only when it changes: a chunk of a download whose
// size is unknown tells "no percent" once, after a known size has been told.
class DownloadPercent {
 public:
  // The value to show after `length` more bytes of `total` (when known); nothing when it is unchanged.
  std::optional<std::optional<std::uint8_t>> add(std::size_t length, std::optional<std::uint64_t> total) {
    // With a total of 200, the first byte gives 1 * 100 / 200 = 0, told because nothing was told
    // before; the second gives 1 and is told; the third gives 1 again and is not. Taking the
    // smaller count holds the result at 100 when more bytes arrive than announced, and a total of
    // zero counts as unknown to avoid dividing by it.
    downloaded_ += length;
    std::optional<std::uint8_t> percent;
    if (total && *total != 0) {
      percent = static_cast<std::uint8_t>(std::min(downloaded_, *total) * 100 / *total);
      if (last_ && *last_ == *percent) return std::nullopt;
    } else if (!last_) {
      return std::nullopt;
    }
    last_ = percent;
    // The outer optional is set here even when `percent` is empty, which tells the caller to show
    // an unknown percentage.
    return percent;
  }

 private:
  std::uint64_t downloaded_ = 0;
  std::optional<std::uint8_t> last_;
};

// Runs the blocking install `job` on a thread of its own and waits for it; anything thrown there is a
// failed install, and so is a thread that could not be started.
std::expected<void, std::string> run_install_job(std::function<std::expected<void, std::string>()> job_body) {
  // The packaged task keeps an exception from the job in the future, so `get` rethrows it on this
  // thread. The worker uses `job` by reference and must be joined before this function returns.
  std::packaged_task<std::expected<void, std::string>()> job(std::move(job_body));
  std::future<std::expected<void, std::string>> result = job.get_future();
  auto worker = rt::try_spawn_named("update-install", [&job] { job(); });
  if (!worker) return std::unexpected(fmt::format("the install job did not start: {}", worker.error().message()));
  worker->join();
  try {
    return result.get();
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("the install job failed: {}", e.what()));
  }
}

}  // namespace

// `can_install_` and `pacer_` are built from `options_`, which must therefore be declared before
// them. The pacer keeps a reference to the clock, so the clock must outlive this object.
Updates::Updates(WindowShell& shell, Options options)
    : shell_(shell),
      options_(std::move(options)),
      can_install_(options_.root.has_value()),
      pacer_(*options_.clock),
      status_{options_.enabled ? Status{Status::Idle{}} : Status{Status::Disabled{}}} {}

// Abort ends transfers early and stopping the pacer wakes the checker; joining before that would
// wait for the next check to fall due. An install job already running is waited for.
Updates::~Updates() {
  abort_ = true;
  pacer_.stop();
  if (checker_.joinable()) checker_.join();
  wait_tasks();
}

Status Updates::status() const {
  auto held = lock();
  return status_;
}

std::optional<Release> Updates::found() const {
  auto held = lock();
  return found_;
}

void Updates::show(Status status) {
  // The JSON is made before `status` is moved from, and emitted after the lock is released, so the
  // shell does not hold up `status()`.
  std::string json = to_json(status);
  {
    auto held = lock();
    status_ = std::move(status);
  }
  if (auto sent = shell_.emit("update", std::move(json)); !sent) {
    log::warn(kLogTarget, fmt::format("emit update: {}", sent.error()));
  }
}

CheckOutcome Updates::find(bool manual, std::optional<Release>& release) {
  std::expected<std::optional<Release>, std::string> result = std::unexpected(std::string());
  if (!options_.settings) {
    result = std::unexpected(options_.settings.error());
  } else if (auto updater = Updater::create(*options_.settings, options_.request_timeout, &abort_); !updater) {
    result = std::unexpected(std::move(updater.error()));
  } else {
    result = updater->find_newer(options_.running_version);
  }
  if (!result) {
    // The log gets the detailed reason, the page only the fixed text.
    log::info(kLogTarget, fmt::format("update check failed: {}", result.error()), {{"manual", manual}});
    return std::unexpected(std::string(kCheckFailed));
  }
  if (!result->has_value()) return std::optional<std::string>();
  release = std::move(**result);
  // `Updater::download` takes its time limit from the release, so the configured one is set before
  // `check` stores it.
  release->download_timeout = options_.download_timeout;
  log::info(kLogTarget, "update available", {{"version", release->version}});
  return std::optional<std::string>(release->version);
}

void Updates::check(bool manual) {
  Status previous;
  {
    auto held = lock();
    // Test and claim share one lock, so of two checks started together only one goes on; the other
    // returns without an event.
    if (status_.busy_or_off()) return;
    previous = status_;
    status_ = Status{Status::Checking{}};
  }
  if (manual) (void)shell_.emit("update", to_json(Status{Status::Checking{}}));
  std::optional<Release> release;
  const CheckOutcome outcome = find(manual, release);
  Status next = after_check(previous, manual, outcome, can_install_);
  // A success without a release clears `found_`; a failure keeps the earlier one, so a restored
  // Available can still be installed. Storing it before `show` means the page hears of an offer
  // only when `install` can see it.
  if (outcome) {
    auto held = lock();
    found_ = std::move(release);
  }
  show(std::move(next));
}

void Updates::install() {
  Release release;
  {
    auto held = lock();
    if (status_.busy_or_off() || !can_install_ || !found_) return;
    release = *found_;
    status_ = Status{Status::Downloading{release.version, std::nullopt}};
  }
  const std::string version = release.version;
  const InstallRoot& root = *options_.root;
  log::info(kLogTarget, "installing update", {{"version", version}});
  show(Status{Status::Downloading{version, std::nullopt}});

  // Failed is not a busy status and `found_` stays set, so the install can be tried again without
  // another check.
  auto failed = [&](const std::string& why) {
    log::warn(kLogTarget, fmt::format("update failed: {}", why), {{"version", version}});
    show(Status{Status::Failed{std::string(kInstallFailed), version}});
  };

  DownloadPercent progress;
  auto on_chunk = [&](std::size_t length, std::optional<std::uint64_t> total) {
    if (auto percent = progress.add(length, total)) show(Status{Status::Downloading{version, *percent}});
  };

  if (!options_.settings) return failed(options_.settings.error());
  auto updater = Updater::create(*options_.settings, options_.request_timeout, &abort_);
  if (!updater) return failed(updater.error());
  auto archive = updater->download(release, root, on_chunk);
  if (!archive) return failed(archive.error());

  show(Status{Status::Installing{version}});
  auto installed = run_install_job([&] { return options_.install_job(root, *archive, version); });
  std::error_code ignored;
  // The archive is removed whether or not the install worked. After a success the status stays
  // Installing, which keeps further checks and installs from starting before the restart.
  std::filesystem::remove(*archive, ignored);
  if (!installed) return failed(installed.error());
  log::info(kLogTarget, "update installed, restarting", {{"version", version}});
  if (options_.restart) options_.restart(root);
}

void Updates::spawn_task(std::function<void()> body) {
  std::lock_guard held(tasks_mutex_);
  auto task = rt::try_spawn_named("update-task", std::move(body));
  if (!task) {
    log::warn(kLogTarget, fmt::format("update task: {}", task.error().message()));
    return;
  }
  tasks_.push_back(std::move(*task));
}

void Updates::wait_tasks() {
  std::vector<rt::NamedThread> tasks;
  {
    // The list is taken out first so that the joins run without the lock, which `spawn_task` also
    // needs.
    std::lock_guard held(tasks_mutex_);
    tasks.swap(tasks_);
  }
  for (rt::NamedThread& task : tasks) task.join();
}

void Updates::update_check() {
  spawn_task([this] { check(true); });
}

std::string Updates::update_status() const { return to_json(status()); }

void Updates::update_install() {
  spawn_task([this] { install(); });
}

void Updates::start_checker() {
  if (!options_.enabled || checker_.joinable()) return;
  auto started = rt::try_spawn_named("update-checker", [this] { run_checker(); });
  if (!started) {
    log::warn(kLogTarget, fmt::format("update checker: {}", started.error().message()));
    return;
  }
  checker_ = std::move(*started);
}

void Updates::run_checker() {
  const rt::Clock& clock = pacer_.clock();
  rt::Instant next = clock.now() + kFirstCheck;
  while (pacer_.wait_until(next)) {
    check(false);
    // Counted from the end of the check, so a slow check pushes the next one back.
    next = clock.now() + kCheckPeriod;
  }
}

std::shared_ptr<Updates> start_with(WindowShell& shell, std::string_view section, bool smoke,
                                    const std::optional<std::filesystem::path>& exe, Options base) {
  Options options = std::move(base);
  options.enabled = updates_enabled(section, smoke);
  auto settings = read_settings(section);
  if (settings && options.settings) settings->ca_file = options.settings->ca_file;
  // A failed reading is kept as an error, which `find` and `install` report when they run.
  options.settings = std::move(settings);
  // Without an install root checks still run, but `install` returns at once.
  options.root = exe ? installed_copy(*exe) : std::nullopt;
  if (options.root) remove_replaced(*options.root);
  auto updates = std::make_shared<Updates>(shell, std::move(options));
  updates->start_checker();
  return updates;
}

std::shared_ptr<Updates> start(WindowShell& shell, bool smoke, std::function<void(const InstallRoot&)> restart) {
  Options base;
  base.restart = std::move(restart);
  return start_with(shell, built_section(), smoke, running_executable(), std::move(base));
}

}  // namespace dovrin::desktop::updates
