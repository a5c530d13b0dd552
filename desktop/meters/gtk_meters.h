#pragma once
// Level meters drawn by the shell over a window's page: a drawing area above the web view that takes
// no input, drawing each meter the page placed (the command native_meters) from the levels the core
// publishes, on a timer at the page's pass rate while any meter moves and the window is shown
// (mapped, not iconified, not fully covered), redrawing only the meters' boxes: while the view paints,
// straight into the window over the page kept from GTK's draws (page_under.h), else in GTK's next
// frame. The page stops drawing a meter the shell draws, so while someone speaks its process does no
// work per pass. A window's meters go when its page starts loading another document.
//
//   auto meters = std::make_shared<NativeMeters>(shell, rt::system_clock());
//   hooks.native_meters = [meters](auto& w, auto list) { return meters->place(w, std::move(list)); };
//   loop_context.meters = meters.get();               // the core hands over each changed Levels
//
// Log target "dovrin_desktop::meters".

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/meters/records/place.h"
#include "desktop/meters/window_meters.h"
#include "runtime/clock.h"

namespace dovrin::desktop::shell {
class Shell;
}

namespace dovrin::desktop::meters {

class NativeMeters final : public LevelsSink, public std::enable_shared_from_this<NativeMeters> {
 public:
  // `shell` and `clock` must outlive this object's use.
  NativeMeters(shell::Shell& shell, const rt::Clock& clock);
  ~NativeMeters() override;
  NativeMeters(const NativeMeters&) = delete;
  NativeMeters& operator=(const NativeMeters&) = delete;

  // The command's body (main thread): the whole set of meters `window` draws from now on. Fails with
  // "no window labelled {window}" or "the window {window} has no layer over its page".
  std::expected<void, std::string> place(std::string_view window, std::vector<Place> meters);
  // The newest levels (any thread): taken by the next pass while passes run, else posted to the main
  // thread, where they start the passes.
  void levels(MeterLevels levels) override;
  // Forgets a destroyed window's meters (main thread).
  void destroyed(std::string_view label);

  // Called on the main thread after each pass of a window's meters with whether another is due (for
  // tests and measurements; set before the first place).
  using PassWatch = std::function<void(std::string_view window, bool moving)>;
  void watch_passes(PassWatch watch);
  // Whether the window's passes run now (main thread).
  bool passing(std::string_view window) const;

  struct Layer;

 private:
  // Main thread: takes the levels handed over and wakes the meters.
  void on_levels();
  // Main thread: hands the levels that came since the last time to every layer and wakes those at
  // rest, but `stepping` (the layer whose pass takes them, or none).
  void take_levels(const Layer* stepping);
  // Main thread, after a layer's passes started or stopped.
  void timers_changed();

  shell::Shell& shell_;
  const rt::Clock& clock_;
  std::mutex handover_;
  MeterLevels newest_;        // the levels last handed over (locked)
  std::uint64_t handed_ = 0;  // how many times levels were handed over (locked)
  bool passing_ = false;      // whether any layer's passes run (locked)
  bool posted_ = false;       // whether a wake of the main thread is on its way (locked)
  std::uint64_t taken_ = 0;   // main thread: `handed_` when the layers last took the levels
  MeterLevels levels_;        // main thread: the levels the layers have
  PassWatch watch_;
  std::map<std::string, std::unique_ptr<Layer>, std::less<>> layers_;
};

}  // namespace dovrin::desktop::meters
