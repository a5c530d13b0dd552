/*
 * Feeds stamped events, one a line, to a single AppState and prints what came of each as a line of
 * JSON. A line passes through read_stamped and then read_event, and replay sets the clock from its
 * at_ns instead of reading a real one. State, clock and exit status last for the whole run, while
 * the output text is built anew per event. A line that cannot be read changes neither the state
 * nor the clock.
 */
#include "tools/coreprobe/replay/replay.h"

#include <istream>
#include <ostream>

#include <fmt/format.h>

#include "appcore/settings.h"
#include "appcore/voice_test/test_flow.h"
#include "desktop/view/builder.h"
#include "runtime/try.h"
#include "tools/coreprobe/replay/rows.h"
#include "tools/coreprobe/replay/view_members.h"

namespace dovrin::coreprobe {

std::expected<appcore::Event, std::string> read_event(json::Value& form) {
  // The empty check must come before front(), and it also keeps read_row's size() - 1 from
  // wrapping around.
  if (!form.is_array() || form.as_array().empty() || !form.as_array().front().is_string()) {
    return std::unexpected("invalid event: " + json::describe(form) + ", expected [name, fields...]");
  }
  auto& items = form.as_array();
  return appcore::Event(TRY(read_variant_named<appcore::Event::Variant>(items.front().as_string(), items,
                                                                        &appcore::Event::name_of, kRowOf, "event")));
}

std::expected<StampedForm, std::string> read_stamped(std::string_view line) {
  auto parsed = json::parse(line);
  if (!parsed) return std::unexpected(parsed.error().text());
  if (!parsed->is_object()) return std::unexpected("invalid type: " + json::describe(*parsed) + ", expected a map");
  json::Value* at = parsed->find("at_ns");
  if (!at) return std::unexpected("missing field `at_ns`");
  StampedForm stamped;
  if (auto s = read_arg(*at, stamped.at_ns); !s) return std::unexpected("at_ns: " + s.error());
  json::Value* form = parsed->find("event");
  if (!form) return std::unexpected("missing field `event`");
  stamped.form = std::move(*form);
  return stamped;
}

void write_event(json::Writer& w, const appcore::Event& event) {
  write_variant_named(w, event.name(), event.value, kRowOf);
}

std::expected<ReplayLine, std::string> read_line(std::string_view line) {
  auto stamped = TRY(read_stamped(line));
  auto event = TRY(read_event(stamped.form));
  return ReplayLine{stamped.at_ns, std::move(event)};
}

std::string error_line(std::uint64_t number, std::string_view error) {
  std::string text;
  json::Writer w(text);
  w.begin_object();
  w.key("line");
  w.unsigned_number(number);
  w.key("error");
  w.string(error);
  w.end_object();
  return text;
}

int replay(const ReplayOptions& options, std::istream& in, std::ostream& out) {
  appcore::AppState state(options.settings ? appcore::Settings::load(*options.settings) : appcore::Settings{});
  StateContext context{};
  std::uint64_t now_ns = 0;
  // Holds now_ns by reference, so the state sees the current line's time: at_ns 2500000000 gives
  // the starting seconds plus 2, as the division drops the rest.
  state.wall_unix_secs = [&] { return options.wall_unix_secs + now_ns / 1'000'000'000u; };

  // Without a core there is no voice test: its flow stays as it is before the first recording.
  const appcore::voice_test::TestFlow flow;
  context.test = &flow;
  const view::TestView test = view::test_view(flow);

  int status = 0;
  std::string line;
  std::string text;
  // Blank and '#' lines are counted too, so the number in an error is the line's place in the
  // input.
  for (std::uint64_t number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line.front() == '#') continue;
    auto read = read_line(line);
    if (read && read->at_ns < now_ns) {
      // now_ns stays as it was, so after a 10 and a refused 5 the next line is still measured
      // against 10. Equal stamps pass.
      read = std::unexpected(fmt::format("at_ns {} is before the previous line's {}", read->at_ns, now_ns));
    }
    if (!read) {
      out << error_line(number, read.error()) << '\n';
      status = 1;
      continue;
    }
    text.clear();
    json::Writer w(text);
    w.begin_object();
    // Has to be set before update, because wall_unix_secs computes from it whenever the state asks
    // for the wall clock.
    now_ns = read->at_ns;
    const rt::Instant now = context.origin + std::chrono::nanoseconds(now_ns);
    context.now = now;
    const appcore::Commands commands = state.update(std::move(read->event), now);
    w.key("at_ns");
    w.unsigned_number(now_ns);
    w.key("commands");
    w.begin_array();
    for (const auto& command : commands) write_command(w, command);
    w.end_array();
    w.key("state");
    w.begin_object();
    for (const ChosenField& field : options.fields) field.write(w, state, context);
    w.end_object();
    if (!options.view.empty()) write_view_members(w, view::view_of(state, test, now), options.view);
    w.end_object();
    out << text << '\n';
  }
  out.flush();
  return status;
}

}  // namespace dovrin::coreprobe
