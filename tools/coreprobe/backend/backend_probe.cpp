/*
 * Drives a real Backend from lines of text and prints the events its polls hand back. Each line
 * becomes either a command, run at once against one application state kept for the whole run, or a
 * poll, which loops for its length and prints as it goes. Events are printed only by a poll line
 * or by the draining loop after the input ends, so a command alone shows nothing. They are not
 * applied to the state here.
 */
#include "tools/coreprobe/backend/backend_probe.h"

#include <istream>
#include <ostream>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "appcore/backend/backend.h"
#include "appcore/settings.h"
#include "runtime/try.h"
#include "tools/coreprobe/replay/forms.h"
#include "tools/coreprobe/replay/replay.h"

namespace dovrin::coreprobe {
namespace {

using Clock = std::chrono::steady_clock;

// A line read: a command to run, or a poll of this many milliseconds.
struct ProbeLine {
  std::optional<appcore::Command> command;
  std::uint64_t poll_ms = 0;
};

std::expected<ProbeLine, std::string> read_probe_line(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return std::unexpected(parsed.error().text());
  // Polls are picked out before read_command sees the form; anything else, even a form that is no
  // array, goes on to it and gets its error text.
  if (parsed->is_array() && !parsed->as_array().empty() && parsed->as_array().front().is_string() &&
      parsed->as_array().front().as_string() == "poll") {
    auto& items = parsed->as_array();
    if (items.size() != 2) return std::unexpected(fmt::format("poll takes 1 field, got {}", items.size() - 1));
    ProbeLine line;
    if (auto s = read_arg(items[1], line.poll_ms); !s) return std::unexpected("field 1 of poll: " + s.error());
    return line;
  }
  auto command = TRY(read_command(*parsed));
  return ProbeLine{std::move(command), 0};
}

}  // namespace

int backend_probe(const BackendProbeOptions& options, std::istream& in, std::ostream& out) {
  appcore::Backend backend(session::WakeFn{}, options.config_dir);
  appcore::AppState state(backend.load_settings());
  const auto start = Clock::now();

  std::string text;
  auto print_events = [&](std::vector<appcore::Event>& events) {
    // Taken once per batch, so events returned by the same poll share one at_ns.
    const auto at = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
    for (const auto& event : events) {
      text.clear();
      json::Writer w(text);
      w.begin_object();
      w.key("at_ns");
      w.unsigned_number(static_cast<std::uint64_t>(at.count()));
      w.key("event");
      write_event(w, event);
      w.end_object();
      out << text << '\n';
    }
    out.flush();
  };

  int status = 0;
  std::string line;
  for (std::uint64_t number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line.front() == '#') continue;
    auto read = read_probe_line(line);
    if (!read) {
      out << error_line(number, read.error()) << '\n' << std::flush;
      status = 1;
      continue;
    }
    if (read->command) {
      backend.run({std::move(*read->command)}, state);
      continue;
    }
    const auto until = Clock::now() + std::chrono::milliseconds(read->poll_ms);
    // The steps are absolute times, so a slow poll does not shift later ones. With 500 ms and a 33
    // ms step it polls at 0, 33, ... 495 and once more at 500; a length of 0 still polls once.
    for (auto next = Clock::now();; next += options.poll_every) {
      std::this_thread::sleep_until(std::min(next, until));
      auto polled = backend.poll();
      print_events(polled.events);
      if (Clock::now() >= until) break;
    }
  }
  backend.run({appcore::Command::StopSession{}}, state);
  // Polling on hands what late jobs deliver to threads of their own, so nothing is cut off half done.
  const auto give_up = Clock::now() + std::chrono::seconds(10);
  // Polls before testing, so events already waiting are printed even when no job is running.
  for (;;) {
    auto polled = backend.poll();
    print_events(polled.events);
    if (!appcore::backend::jobs_running() || Clock::now() >= give_up) break;
    std::this_thread::sleep_for(options.poll_every);
  }
  return status;
}

}  // namespace dovrin::coreprobe
