#pragma once
// One call of a page command as the window shell delivers it, and the one-shot answer to it.
//
//   shell.set_command_handler([](shell::Call call, shell::Responder reply) {
//     if (call.command == "hello") return reply.json("null");
//     reply.fail(shell::unknown_command(call.command));
//   });
//
// A Responder answers exactly once. It may be moved to a task and answered from any thread; the answer
// reaches the page through the main loop. A Responder dropped without an answer fails the call with
// "the command ended without an answer", so a page never waits forever.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dovrin::desktop::shell {

// How the page sent the call's body.
enum class BodyKind : std::uint8_t {
  Json,  // the arguments as one JSON object ("application/json")
  Raw,   // bytes of a file with request headers ("application/octet-stream")
};

struct Call {
  std::string command;  // exactly as the page named it
  std::string window;   // the calling window's label
  BodyKind kind = BodyKind::Json;
  std::vector<std::uint8_t> body;  // JSON text or the raw bytes; empty JSON means no arguments
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, values as received

  // The value of the first header with this (lower-case) name; none when absent.
  std::optional<std::string_view> header(std::string_view name) const;
  // The body as text (for JSON bodies).
  std::string_view text() const { return {reinterpret_cast<const char*>(body.data()), body.size()}; }
};

// The answer to one call.
class Responder {
 public:
  // `deliver(ok, text)`: ok true carries the JSON reply, false the failure text. Runs at most once.
  using Deliver = std::move_only_function<void(bool ok, std::string text)>;

  Responder() = default;
  explicit Responder(Deliver deliver) : deliver_(std::make_unique<Deliver>(std::move(deliver))) {}
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  // Replies with a JSON text sent to the page as it is ("null", "true", a record).
  void json(std::string text);
  // Fails the call: the page's promise rejects with an Error of this message.
  void fail(std::string text);
  // Whether an answer is still owed.
  bool pending() const { return deliver_ != nullptr; }

 private:
  void finish(bool ok, std::string text);
  std::unique_ptr<Deliver> deliver_;
};

// The handler for every page command; runs on the main thread.
using CommandHandler = std::function<void(Call call, Responder reply)>;

// "unknown command {name}"
std::string unknown_command(std::string_view name);

}  // namespace dovrin::desktop::shell
