/*
 * Loads the C math library at run time and calls a function through the handle, then checks the
 * error texts for a library and a symbol that do not exist.
 */
#include "runtime/shared_library.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace dovrin::rt {
namespace {

TEST(SharedLibrary, AFunctionTakenFromALoadedLibraryRunsAndAMovedHandleKeepsIt) {
  auto lib = SharedLibrary::open("libm.so.6");
  ASSERT_TRUE(lib) << lib.error();
  // The lookup goes through the moved-to handle, so the library has to stay loaded after the first
  // handle gave it up.
  SharedLibrary moved = std::move(*lib);
  auto cosine = moved.function<double(double)>("cos");
  ASSERT_TRUE(cosine) << cosine.error();
  EXPECT_DOUBLE_EQ((*cosine)(0.0), 1.0);
  EXPECT_EQ(moved.soname(), "libm.so.6");
}

TEST(SharedLibrary, AMissingLibraryOrSymbolIsNamedInTheError) {
  auto absent = SharedLibrary::open("libdovrin-absent.so.1");
  ASSERT_FALSE(absent);
  EXPECT_NE(absent.error().find("libdovrin-absent.so.1"), std::string::npos) << absent.error();

  auto lib = SharedLibrary::open("libm.so.6");
  ASSERT_TRUE(lib) << lib.error();
  auto missing = lib->symbol("dovrin_absent_function");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "libm.so.6 has no dovrin_absent_function");
}

}  // namespace
}  // namespace dovrin::rt
