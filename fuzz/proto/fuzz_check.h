#pragma once
// A property that every input must keep; a broken one stops the fuzzer with a crash report.

#include <cstdlib>

inline void require(bool ok) {
  if (!ok) std::abort();
}
