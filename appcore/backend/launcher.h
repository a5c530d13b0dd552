#pragma once
// Starts the backend's job threads from a thread of its own ("job-start"), so that the core thread only
// queues a job and never waits for a thread start (which takes from a hundred microseconds to several
// milliseconds on a loaded machine). Every job still runs on a new thread with its own name.
//
//   backend::Launcher launcher(setup.spawn);
//   launcher.launch("upload", std::move(job), [tx](std::error_code e) { tx.try_send(failure(e)); });
//
// When "job-start" itself cannot be started, each job is started on the thread that launches it, as
// it would be without a launcher. Destroying the launcher does not wait: its thread starts whatever is
// still queued, then ends. Until then `backend::jobs_running()` counts the queued jobs as running.

#include <memory>
#include <string_view>
#include <system_error>

#include "appcore/backend/setup.h"

namespace dovrin::appcore::backend {

class Launcher {
 public:
  // Called with the system's error when a job's thread could not be started; the job is gone unrun.
  // Runs on "job-start", or on the launching thread when there is no launcher thread.
  using Failed = std::move_only_function<void(std::error_code)>;

  // Starts "job-start" through `spawn`; every job thread is started through `spawn` as well.
  explicit Launcher(Spawn spawn);
  ~Launcher();
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // Starts `body` on a detached thread named `name`, in launch order; `failed` (if any) when that is
  // impossible. Never waits for a thread start while "job-start" runs. Any thread.
  void launch(std::string_view name, std::move_only_function<void()> body, Failed failed = {}) const;

  // Whether a launched job is still queued for its thread start, in this process.
  static bool any_queued();

 private:
  struct Queue;
  std::shared_ptr<Queue> queue_;
};

}  // namespace dovrin::appcore::backend
