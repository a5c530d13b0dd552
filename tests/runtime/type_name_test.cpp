/*
 * Checks, mostly at compile time, the names given for nested, unnamed-namespace and global types.
 */
#include "runtime/type_name.h"

#include <gtest/gtest.h>

struct TopLevel {};

namespace dovrin::rt {
namespace {

struct Outer {
  struct Inner {};
};

TEST(TypeName, NamesClassesWithAndWithoutTheirScopes) {
  static_assert(type_name<Outer::Inner>() == "Inner");
  // GCC and Clang spell an unnamed namespace differently, so either form passes.
  static_assert(qualified_type_name<Outer::Inner>() == "dovrin::rt::{anonymous}::Outer::Inner" ||
                qualified_type_name<Outer::Inner>() == "dovrin::rt::(anonymous namespace)::Outer::Inner");
  static_assert(type_name<TopLevel>() == "TopLevel");
  static_assert(qualified_type_name<TopLevel>() == "TopLevel");
  EXPECT_EQ(type_name<Outer>(), "Outer");
}

}  // namespace
}  // namespace dovrin::rt
