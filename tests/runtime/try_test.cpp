/*
 * Checks that TRY yields the value of a successful std::expected and otherwise returns its error
 * from the enclosing function. A small chain of fallible steps records how far it ran, and a
 * second test covers an error type that differs from the caller's and a value that can only be
 * moved.
 */
#include "runtime/try.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace dovrin::rt {
namespace {

std::expected<int, std::string> number(int n) {
  if (n < 0) return std::unexpected("negative: " + std::to_string(n));
  return n;
}

std::expected<void, std::string> check(bool ok) {
  if (!ok) return std::unexpected(std::string("check failed"));
  return {};
}

// Adds the two numbers after the check; every step may fail and hands its error on unchanged.
std::expected<int, std::string> sum(int a, int b, bool ok, std::vector<std::string>& steps) {
  // Each step is noted before it is tried, so the last note names the one that failed: with b = -5
  // the list ends in "b" and "done" is missing.
  steps.push_back("a");
  const int x = TRY(number(a));
  steps.push_back("check");
  TRY(check(ok));
  steps.push_back("b");
  const int y = TRY(number(b));
  steps.push_back("done");
  return x + y;
}

TEST(Try, ValuesPassAndTheFirstErrorReturnsUnchanged) {
  struct Case {
    int a, b;
    bool ok;
    std::expected<int, std::string> result;
    std::vector<std::string> steps;  // how far the function ran
  };
  const std::vector<Case> cases = {
      {1, 2, true, 3, {"a", "check", "b", "done"}},
      {-1, 2, true, std::unexpected("negative: -1"), {"a"}},
      {1, 2, false, std::unexpected("check failed"), {"a", "check"}},
      {1, -5, true, std::unexpected("negative: -5"), {"a", "check", "b"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> steps;
    EXPECT_EQ(sum(c.a, c.b, c.ok, steps), c.result);
    EXPECT_EQ(steps, c.steps);
  }
}

struct Wider {
  std::string text;
  // Implicit, as the error types it stands for (AudioError from its kinds).
  Wider(std::string t) : text("wider: " + std::move(t)) {}  // NOLINT
};

TEST(Try, TheErrorConvertsToTheCallersTypeAndMoveOnlyValuesMove) {
  int evaluated = 0;
  const auto make = [&](bool ok) -> std::expected<std::unique_ptr<int>, std::string> {
    ++evaluated;
    if (!ok) return std::unexpected(std::string("no box"));
    return std::make_unique<int>(7);
  };
  const auto caller = [&](bool ok) -> std::expected<int, Wider> {
    // unique_ptr cannot be copied, so this compiles only if TRY moves the value out.
    std::unique_ptr<int> box = TRY(make(ok));
    return *box;
  };
  EXPECT_EQ(caller(true).value(), 7);
  // The prefix shows that the std::string error went through Wider's constructor on its way out.
  EXPECT_EQ(caller(false).error().text, "wider: no box");
  // Two calls of caller give two evaluations; a macro that repeated its argument would count more.
  EXPECT_EQ(evaluated, 2) << "the expression is evaluated once per use";
}

}  // namespace
}  // namespace dovrin::rt
