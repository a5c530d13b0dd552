/*
 * Runs a build function on a temporary thread with an enlarged stack, blocks until it ends, and
 * turns a failed thread start or a thrown exception into an error value.
 */
#include "desktop/main/context_thread.h"

#include <pthread.h>

namespace dovrin::desktop {

std::string_view describe(ContextFailure failure) {
  switch (failure) {
    case ContextFailure::NoThread: return "unable to create thread with 8MiB stack";
    case ContextFailure::Panicked: return "the generated context panicked during its creation";
  }
  return "";
}

namespace {

struct Job {
  const std::function<void()>* build;
  bool threw = false;
};

void* run_job(void* arg) {
  auto* job = static_cast<Job*>(arg);
  // An exception leaving the thread's function would end the whole process, so it is caught here
  // and reduced to a flag.
  try {
    (*job->build)();
  } catch (...) {
    job->threw = true;
  }
  return nullptr;
}

}  // namespace

std::expected<void, ContextFailure> on_context_thread(const std::function<void()>& build) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return std::unexpected(ContextFailure::NoThread);
  Job job{&build};
  pthread_t thread;
  const bool made =
      pthread_attr_setstacksize(&attr, kContextStack) == 0 && pthread_create(&thread, &attr, &run_job, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!made) return std::unexpected(ContextFailure::NoThread);
  // The join keeps `job`, which lives on this stack, valid while the thread uses it, and lets
  // `threw` be read without a race.
  pthread_join(thread, nullptr);
  if (job.threw) return std::unexpected(ContextFailure::Panicked);
  return {};
}

}  // namespace dovrin::desktop
