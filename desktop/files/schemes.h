#pragma once
// The image schemes on the shared web context and the start-up pruning of their cache.
//
//   auto cache = std::make_shared<files::Cache>(files::cache_dir(), appcore::avatar::cache_dir());
//   files::add_schemes(options.schemes, app.file_target(), cache);   // before the shell runs
//   files::start_cache_clean(files::cache_dir());

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "desktop/files/serve.h"
#include "desktop/files/target.h"
#include "desktop/shell/scheme.h"

namespace dovrin::desktop::files {

// A request handler that copies the target's value under its lock (the one current when the request
// arrived), then runs `answer` with it on a new thread named `thread_name` that is not joined, and
// hands the answer to the reply. When no thread can be started the request is dropped unanswered and
// nothing is logged. `target` must outlive the handler.
using Answer = std::function<Response(const std::optional<TargetValue>& target, const std::string& path)>;
shell::SchemeHandler threaded_scheme(const Target& target, std::string thread_name, Answer answer);

// Registers "dovrinfile" (`serve` on threads "dovrinfile") and "dovrinavatar" (`serve_avatar` on threads
// "dovrinavatar") over `cache`.
void add_schemes(std::map<std::string, shell::SchemeHandler, std::less<>>& schemes, const Target& target,
                 std::shared_ptr<Cache> cache);

// Runs `clean_cache` on `dir` with the wall clock's now on a thread "cache-clean" that is not joined.
void start_cache_clean(std::optional<std::filesystem::path> dir);

}  // namespace dovrin::desktop::files
