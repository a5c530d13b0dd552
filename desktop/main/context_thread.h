#pragma once
// Building the application's context on a thread of its own with an 8 MiB stack, as the window shell's
// generated context needs deep recursion.

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace dovrin::desktop {

inline constexpr std::size_t kContextStack = 8u << 20;

// Why the context could not be built.
enum class ContextFailure {
  NoThread,  // the thread could not be made: "unable to create thread with 8MiB stack"
  Panicked,  // the build threw: "the generated context panicked during its creation"
};

// The text printed for a failure.
std::string_view describe(ContextFailure failure);

// Runs `build` on a new thread with an 8 MiB stack and waits for it.
std::expected<void, ContextFailure> on_context_thread(const std::function<void()>& build);

}  // namespace dovrin::desktop
