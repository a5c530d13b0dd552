#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>

namespace dovrin::testing {

// Whether this process maps a library whose file name starts with `stem` ("libavcodec.so"), read from
// /proc/self/maps: what a library loaded only when its feature starts must not be before that.
inline bool maps_library(std::string_view stem) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const auto slash = line.rfind('/');
    if (slash != std::string::npos && std::string_view(line).substr(slash + 1).starts_with(stem)) return true;
  }
  return false;
}

// Whether this is the first test this process runs, as under ctest, which starts a process for each: only
// then does "not mapped yet" say anything, since an earlier test in the same process may have used the
// feature (the sanitizer run starts the whole suite in one).
inline bool first_test_of_process() {
  const auto* unit = ::testing::UnitTest::GetInstance();
  return unit->successful_test_count() + unit->failed_test_count() + unit->skipped_test_count() == 0;
}

}  // namespace dovrin::testing
