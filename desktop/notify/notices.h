#pragma once
// Desktop notifications as the core loop drives them (a no-op where no notifier is built).

#include <cstdint>

#include "appcore/state/records.h"

namespace dovrin::desktop {

// Desktop notifications and the launcher badge (core thread).
class Notices {
 public:
  virtual ~Notices() = default;
  virtual void show(const appcore::Notification& notification) { (void)notification; }
  virtual void badge(std::uint64_t count) { (void)count; }
};

}  // namespace dovrin::desktop
