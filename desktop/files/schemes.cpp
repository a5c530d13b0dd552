/*
 * Moves the work of the image schemes and of cache cleaning onto detached threads, so the calling
 * thread never waits for a disk or a download. Each handler takes what a request needs into the
 * new thread's closure, and the threads of both schemes share one cache.
 */
#include "desktop/files/schemes.h"

#include <chrono>
#include <utility>

#include "desktop/files/clean_cache.h"
#include "runtime/thread.h"

namespace dovrin::desktop::files {

shell::SchemeHandler threaded_scheme(const Target& target, std::string thread_name, Answer answer) {
  return [&target, thread_name = std::move(thread_name), answer = std::move(answer)](std::string path,
                                                                                     shell::SchemeReply reply) {
    // The target is read here, on the calling thread, so a change made after the request arrived
    // does not affect it. The answer function is copied, not moved, because the handler serves
    // further requests.
    auto worker =
        rt::try_spawn_named(thread_name, [value = target.get(), path = std::move(path), reply = std::move(reply),
                                          answer]() mutable { reply(answer(value, path)); });
    if (worker) worker->detach();
  };
}

void add_schemes(std::map<std::string, shell::SchemeHandler, std::less<>>& schemes, const Target& target,
                 std::shared_ptr<Cache> cache) {
  // Each answer function holds its own shared pointer, so a detached thread still at work keeps
  // the cache alive.
  schemes["dovrinfile"] = threaded_scheme(
      target, "dovrinfile",
      [cache](const std::optional<TargetValue>& value, const std::string& path) { return serve(*cache, value, path); });
  schemes["dovrinavatar"] = threaded_scheme(target, "dovrinavatar",
                                            [cache](const std::optional<TargetValue>& value, const std::string& path) {
                                              return serve_avatar(*cache, value, path);
                                            });
}

void start_cache_clean(std::optional<std::filesystem::path> dir) {
  // The folder moves into the closure because the thread can outlive this call.
  auto worker = rt::try_spawn_named("cache-clean",
                                    [dir = std::move(dir)] { clean_cache(dir, std::chrono::system_clock::now()); });
  if (worker) worker->detach();
}

}  // namespace dovrin::desktop::files
