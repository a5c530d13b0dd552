#pragma once
// Test texts made from a fixture: the fixture with one part replaced, the part required to be there.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace dovrin::test {

// `text` with its first `from` replaced by `to`; a test failure when `from` is not in it.
inline std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
  std::string out(text);
  const auto at = out.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) out.replace(at, from.size(), to);
  return out;
}

}  // namespace dovrin::test
