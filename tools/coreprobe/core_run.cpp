/*
 * Plays timed lines into a real Core and prints what it holds after each one. Every line is parsed
 * into a Step, the Ticker sleeps and ticks the core up to the line's time, the step is applied,
 * and the chosen state fields and View members are written out. All of it runs on the calling
 * thread, so ticks, events and observations never overlap. Times must not go backwards from one
 * accepted line to the next, and the core is shut down only after the last line.
 */
#include "tools/coreprobe/core_run.h"

#include <array>
#include <chrono>
#include <istream>
#include <ostream>
#include <thread>

#include <fmt/format.h>

#include "appcore/core/core.h"
#include "desktop/view/builder.h"
#include "runtime/overloaded.h"
#include "runtime/try.h"
#include "tools/coreprobe/replay/rows.h"
#include "tools/coreprobe/replay/view_members.h"

namespace dovrin::coreprobe {
namespace {

using namespace std::chrono_literals;
using A = appcore::TestAction;

constexpr auto kTickEvery = 33ms;

// Indexed by the position of the alternative in A::value, so the names must stay in the variant's
// order. The array's size follows the variant, but a name left out would compile as an empty one.
constexpr std::array<std::string_view, std::variant_size_v<decltype(A::value)>> kActionNames = {
    "Record", "Play", "Stop", "SetBest", "SetRobotic", "Reveal", "SaveWavs", "UseWinner", "Close"};

// The members an action's form carries after its name, in the order they are written. Actions
// without a specialization take no fields, so a new action with members needs one here.
template <typename T>
inline constexpr auto kActionFields = std::tuple{};
template <>
inline constexpr auto kActionFields<A::Play> = std::tuple{&A::Play::label};
template <>
inline constexpr auto kActionFields<A::SetBest> = std::tuple{&A::SetBest::label};
template <>
inline constexpr auto kActionFields<A::SetRobotic> = std::tuple{&A::SetRobotic::label, &A::SetRobotic::on};

// What one input line asks for.
struct Step {
  std::variant<appcore::Event, appcore::TestAction, std::monostate> what;  // monostate: observe
};

// Handles Observe and Test itself and leaves every other form, malformed ones included, to
// read_event. The counts in the errors leave out the name: ["Test"] alone reports 0 fields, while
// ["Test", ["Play", 1]] has the one it needs.
std::expected<Step, std::string> read_step(json::Value& form) {
  if (form.is_array() && !form.as_array().empty() && form.as_array().front().is_string()) {
    auto& items = form.as_array();
    const std::string& name = items.front().as_string();
    if (name == "Observe") {
      if (items.size() != 1) return std::unexpected(fmt::format("Observe takes 0 field(s), got {}", items.size() - 1));
      return Step{std::monostate{}};
    }
    if (name == "Test") {
      if (items.size() != 2) return std::unexpected(fmt::format("Test takes 1 field(s), got {}", items.size() - 1));
      auto action = read_test_action(items[1]);
      if (!action) return std::unexpected("field 1 of Test: " + action.error());
      return Step{std::move(*action)};
    }
  }
  auto event = TRY(read_event(form));
  return Step{std::move(event)};
}

}  // namespace

std::expected<appcore::TestAction, std::string> read_test_action(json::Value& form) {
  if (!form.is_array() || form.as_array().empty() || !form.as_array().front().is_string()) {
    return std::unexpected("invalid test action: " + json::describe(form) + ", expected [name, fields...]");
  }
  auto& items = form.as_array();
  // The pointer argument only carries the type of the alternative, to select its kActionFields;
  // its value is not used.
  return A{TRY(read_variant_named<decltype(A::value)>(
      items.front().as_string(), items, [](std::size_t i) { return kActionNames[i]; },
      [](auto* type) -> const auto& { return kActionFields<std::remove_pointer_t<decltype(type)>>; }, "test action"))};
}

namespace {

// Ticks the core every 33 ms of the run, from its start on.
class Ticker {
 public:
  Ticker(appcore::Core& core, const rt::Clock& clock, rt::Instant start)
      : core_(core), clock_(clock), next_tick_(start + kTickEvery) {}

  // Ticks every 33 ms until `due`, then waits for it.
  void wait_until(rt::Instant due) {
    // A tick due at the same instant as the step goes first. For a step at 100 ms the ticks are at
    // 33, 66 and 99, and the next one waits at 132 for a later call. Ticks happen only in here, so
    // those that fell due while the input blocked run back to back.
    while (next_tick_ <= due) {
      std::this_thread::sleep_until(next_tick_);
      core_.tick(clock_.now());
      next_tick_ += kTickEvery;
    }
    std::this_thread::sleep_until(due);
  }

 private:
  appcore::Core& core_;
  const rt::Clock& clock_;
  rt::Instant next_tick_;
};

// Hands an event or a test action to the core; an observation changes nothing.
void apply_step(appcore::Core& core, Step& step, rt::Instant now) {
  // The event is moved out, so a step can be applied only once.
  std::visit(rt::Overloaded{
                 [&](appcore::Event& event) {
                   std::vector<appcore::Event> events;
                   events.push_back(std::move(event));
                   core.apply(std::move(events), now);
                 },
                 [&](const appcore::TestAction& action) { core.test_action(action, now); },
                 [](std::monostate) {},
             },
             step.what);
}

// What the core holds after a step: {"at_ns":N,"state":{chosen fields},"view":{chosen members}}.
std::string observation(const CoreRunOptions& options, appcore::Core& core, const StateContext& context,
                        std::uint64_t at_ns) {
  // The at_ns written is the one the line asked for, not the time the step was really applied.
  std::string text;
  json::Writer w(text);
  w.begin_object();
  w.key("at_ns");
  w.unsigned_number(at_ns);
  w.key("state");
  w.begin_object();
  for (const ChosenField& field : options.fields) field.write(w, core.state, context);
  w.end_object();
  if (!options.view.empty()) write_view_members(w, view::view(core, context.now), options.view);
  w.end_object();
  return text;
}

}  // namespace

int run_core(const CoreRunOptions& options, std::istream& in, std::ostream& out) {
  appcore::Core core(session::WakeFn{}, options.config_dir);
  const rt::Clock& clock = rt::system_clock();
  const rt::Instant start = clock.now();
  StateContext context{start};
  // Points into the core, which is declared first and so outlives the context.
  context.test = &core.test;
  Ticker ticker(core, clock, start);
  std::uint64_t last_ns = 0;

  int status = 0;
  std::string line;
  for (std::uint64_t number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line.front() == '#') continue;
    std::uint64_t at_ns = 0;
    // A lambda, so that TRY and the early returns leave only the reading of this line and not the
    // whole run.
    auto step = [&]() -> std::expected<Step, std::string> {
      auto stamped = TRY(read_stamped(line));
      // Equal times are allowed: after a line at 5000, another at 5000 is taken and one at 4999 is
      // refused.
      if (stamped.at_ns < last_ns) {
        return std::unexpected(fmt::format("at_ns {} is before the previous line's {}", stamped.at_ns, last_ns));
      }
      at_ns = stamped.at_ns;
      return read_step(stamped.form);
    }();
    if (!step) {
      out << error_line(number, step.error()) << std::endl;
      status = 1;
      continue;
    }
    // Moved on only by lines that were read in full, so a bad line with a far-off time does not
    // make the following ones look late.
    last_ns = at_ns;
    ticker.wait_until(start + std::chrono::nanoseconds(at_ns));
    apply_step(core, *step, clock.now());
    // Read again after the step, so the state and the View are written for a moment not before the
    // one it was applied at.
    context.now = clock.now();
    out << observation(options, core, context, at_ns) << std::endl;
  }
  core.shutdown(options.save);
  return status;
}

}  // namespace dovrin::coreprobe
