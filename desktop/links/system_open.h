#pragma once
// The desktop's "open": the default application for a link's scheme or a file's type, found and started
// through GIO (the desktop's own associations, or the portal inside a sandbox), never through a shell.
//
//   hooks.open = links::opener(web_view_variables);   // what the program set for its own web view
//   auto opened = hooks.open("https://example.org/");  // or an absolute file path
//
// The application is started in an environment without the variables the program set for its web
// view (its heap and painting tuning), so a browser or a viewer never inherits them.

#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace dovrin::desktop::links {

// Starts the default application for `target`: a URI as it is, an absolute path as its file URI, in an
// environment without the variables named in `unset`. Fails with GIO's description of why none could
// be started (no application for the scheme or type, or starting it failed); once started, the
// application's own end is not waited for.
std::expected<void, std::string> system_open(const std::string& target, std::span<const std::string> unset = {});

// What opens a link or a file; tests give their own.
using Opener = std::function<std::expected<void, std::string>(const std::string& target)>;

// `system_open` without the variables in `unset`.
Opener opener(std::vector<std::string> unset = {});

}  // namespace dovrin::desktop::links
