#pragma once
// The desktop's "open": xdg-open with one argument, started without a shell and reaped by a thread of
// its own, so the caller never waits for it.

#include <expected>
#include <functional>
#include <string>

namespace dovrin::desktop::links {

// Starts `xdg-open target` (found on PATH). Fails with the system's description of why it could not
// be started; the program's own exit status is not waited for and is ignored.
std::expected<void, std::string> system_open(const std::string& target);

// What opens a link or a file; tests give their own.
using Opener = std::function<std::expected<void, std::string>(const std::string& target)>;

}  // namespace dovrin::desktop::links
