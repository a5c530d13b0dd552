#pragma once

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <string>
#include <string_view>
#include <thread>

#include "runtime/thread.h"

namespace dovrin::testing {

// Whether a thread of this process is named one of `names` right now.
inline bool any_thread_named(std::initializer_list<std::string_view> names) {
  return std::ranges::any_of(rt::process_thread_names(),
                             [&](const std::string& n) { return std::ranges::find(names, n) != names.end(); });
}

// True once no thread of this process is named one of `names`, waiting up to `limit`. A thread whose
// join has returned can still be listed by the system for a moment: its joiner is woken while the
// thread is still on its way out, so a check for "gone" right after a join has to allow for that.
inline bool threads_gone(std::initializer_list<std::string_view> names,
                         std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (any_thread_named(names)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace dovrin::testing
