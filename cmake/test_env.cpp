// Linked into every test executable: sets DOVRIN_SOURCE_DIR, DOVRIN_BINARY_DIR and DOVRIN_MODELS_DIR
// (unless the caller set them) before any test runs.
#include <cstdlib>

namespace {
struct TestEnvironment {
  TestEnvironment() {
    setenv("DOVRIN_SOURCE_DIR", DOVRIN_TEST_SOURCE_DIR, 0);
    setenv("DOVRIN_BINARY_DIR", DOVRIN_TEST_BINARY_DIR, 0);
    setenv("DOVRIN_MODELS_DIR", DOVRIN_TEST_MODELS_DIR, 0);
  }
};
const TestEnvironment environment;
}  // namespace
