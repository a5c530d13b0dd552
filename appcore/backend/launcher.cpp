#include "appcore/backend/launcher.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

namespace dovrin::appcore::backend {

namespace {

// Jobs queued by every launcher of the process and not yet started (or failed).
std::atomic<std::size_t> queued_jobs{0};

struct Job {
  std::string name;
  std::move_only_function<void()> body;
  Launcher::Failed failed;
};

void start(const Spawn& spawn, Job&& job) {
  auto thread = spawn(job.name, std::move(job.body));
  if (thread) {
    thread->detach();
    return;
  }
  if (job.failed) job.failed(thread.error());
}

}  // namespace

struct Launcher::Queue {
  explicit Queue(Spawn s) : spawn(std::move(s)) {}

  const Spawn spawn;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Job> jobs;
  bool closing = false;
  bool running = false;  // "job-start" takes the jobs

  // The body of "job-start": starts the queued jobs in order until closed with none left.
  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return closing || !jobs.empty(); });
      if (jobs.empty()) return;
      Job job = std::move(jobs.front());
      jobs.pop_front();
      lock.unlock();
      start(spawn, std::move(job));
      queued_jobs.fetch_sub(1);
      lock.lock();
    }
  }
};

Launcher::Launcher(Spawn spawn) : queue_(std::make_shared<Queue>(std::move(spawn))) {
  // The queue is shared with the thread, which may outlive this object while it starts what is left.
  auto thread = queue_->spawn("job-start", [queue = queue_] { queue->run(); });
  if (!thread) return;
  thread->detach();
  std::lock_guard lock(queue_->mutex);
  queue_->running = true;
}

Launcher::~Launcher() {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->closing = true;
  }
  queue_->changed.notify_one();
}

void Launcher::launch(std::string_view name, std::move_only_function<void()> body, Failed failed) const {
  Job job{std::string(name), std::move(body), std::move(failed)};
  bool queued = false;
  {
    std::lock_guard lock(queue_->mutex);
    if (queue_->running) {
      queued_jobs.fetch_add(1);
      queue_->jobs.push_back(std::move(job));
      queued = true;
    }
  }
  if (!queued) return start(queue_->spawn, std::move(job));  // no launcher thread
  queue_->changed.notify_one();
}

bool Launcher::any_queued() { return queued_jobs.load() > 0; }

}  // namespace dovrin::appcore::backend
