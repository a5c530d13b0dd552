#pragma once
// The last value handed on, so that a value is published only when it changed:
//
//   rt::Changed<MenuState> menu_;
//   if (menu_.update(model.menu_state())) post(menu_.value());   // the first one always goes out
//   menu_.forget();                                              // the next update goes out again
//
// A value counts as changed when none is kept yet or it differs by `==` from the kept one. Not
// thread-safe: one owner updates and reads it.

#include <optional>
#include <utility>

namespace dovrin::rt {

template <typename T>
class Changed {
 public:
  // Keeps `value` and returns whether it differs from the one kept before (true when none was kept).
  bool update(T value) {
    if (last_ && *last_ == value) return false;
    last_ = std::move(value);
    return true;
  }

  // Drops the kept value: the next update counts as a change, whatever it is.
  void forget() { last_.reset(); }

  // The kept value. Precondition: an update has kept one since the start or the last forget.
  const T& value() const { return *last_; }

 private:
  std::optional<T> last_;
};

}  // namespace dovrin::rt
