/*
 * Carries a command's one answer from the Responder's holder to the delivery function, and sends a
 * failure for a Responder dropped or overwritten while still pending.
 */
#include "desktop/shell/command.h"

#include <fmt/format.h>

namespace dovrin::desktop::shell {

std::optional<std::string_view> Call::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (n == name) return std::string_view(v);
  return std::nullopt;
}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    if (pending()) finish(false, "the command ended without an answer");
    deliver_ = std::move(other.deliver_);
  }
  return *this;
}

Responder::~Responder() {
  if (pending()) finish(false, "the command ended without an answer");
}

void Responder::json(std::string text) { finish(true, std::move(text)); }
void Responder::fail(std::string text) { finish(false, std::move(text)); }

void Responder::finish(bool ok, std::string text) {
  if (!deliver_) return;
  // Moved out before the call, so pending() is already false while it runs and a further answer,
  // even from inside it, does nothing.
  auto deliver = std::move(deliver_);
  (*deliver)(ok, std::move(text));
}

std::string unknown_command(std::string_view name) { return fmt::format("unknown command {}", name); }

}  // namespace dovrin::desktop::shell
