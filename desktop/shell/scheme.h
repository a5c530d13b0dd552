#pragma once
// Application URI schemes answered by our own code (the image schemes the page loads pictures from).
//
//   options.schemes["dovrinfile"] = [](std::string path, shell::SchemeReply reply) {
//     reply(shell::SchemeAnswer{.status = 404});         // now or later, from any thread
//   };

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace dovrin::desktop::shell {

// An answer: the HTTP status, the headers in order and the body.
struct SchemeAnswer {
  unsigned status = 404;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

// Answers one request, once, from any thread; the request is finished on the main thread. Destroyed
// unanswered, it drops the request without an answer; after the event loop ended it drops it too.
using SchemeReply = std::move_only_function<void(SchemeAnswer)>;

// Called on the main thread for each request of its scheme with the address's raw path (never
// percent-decoded, without query and fragment; "/" when the address has none). The host and the
// method are not passed: they do not count.
using SchemeHandler = std::function<void(std::string path, SchemeReply reply)>;

}  // namespace dovrin::desktop::shell
