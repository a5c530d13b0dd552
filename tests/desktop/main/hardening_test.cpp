// The built program and the module its pages load carry the hardening Debian builds its own packages
// with: position-independent, read-only relocations bound at start (no lazy-binding table left
// writable), the stack protector, and the fortified libc calls where the build is optimised.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/shell_command.h"

namespace dovrin {
namespace {

namespace fs = std::filesystem;

std::string readelf(const std::string& options, const fs::path& file) {
  test::CommandOutcome out = test::run_shell("readelf -W " + options + " " + test::quote(file.string()));
  EXPECT_EQ(out.status, 0) << "readelf " << options << " " << file;
  return out.out;
}

// ASan brings checked copies of the libc calls of its own and this build leaves the fortified ones out.
constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
    __has_feature(address_sanitizer);
#else
    false;
#endif

TEST(Hardening, TheProgramAndThePageModuleAreBuiltAsDebianBuildsPackages) {
  const fs::path program = test::binary_dir() / "desktop/main/dovrin";
  const fs::path module = test::binary_dir() / "lib/dovrin-web/libdovrin_page_extension.so";
  if (!fs::exists(program)) GTEST_SKIP() << "dovrin is not built in this tree";
  for (const fs::path& file : {program, module}) {
    SCOPED_TRACE(file.string());
    const std::string dynamic = readelf("-d", file);
    EXPECT_NE(dynamic.find("BIND_NOW"), std::string::npos) << dynamic;
    EXPECT_NE(readelf("-l", file).find("GNU_RELRO"), std::string::npos);
    EXPECT_NE(readelf("--dyn-syms", file).find(" __stack_chk_fail"), std::string::npos);
  }
  EXPECT_NE(readelf("-h", program).find("DYN (Position-Independent Executable file)"), std::string::npos);
  const std::string symbols = readelf("--dyn-syms", program);
  // The program copies and formats text through the fortified calls (the module may call none).
  if (!kSanitized) {
    for (const char* call : {"__memcpy_chk", "__snprintf_chk"})
      EXPECT_NE(symbols.find(std::string(" ") + call), std::string::npos) << call;
  }
}

}  // namespace
}  // namespace dovrin
