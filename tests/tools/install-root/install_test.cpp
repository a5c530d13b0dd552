// tools/install-root/install.sh lays out one version's tree: the program and, beside its bin folder,
// the module the page's processes load (without it an installed window sends video as Base64 text).

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/shell_command.h"

namespace dovrin {
namespace {

namespace fs = std::filesystem;
using test::quote;

// Without the variable the tests must be started from the top of the source tree, or the script is
// not found.
fs::path source_dir() {
  const char* src = std::getenv("DOVRIN_SOURCE_DIR");
  return src ? fs::path(src) : fs::current_path();
}

// The destructor clears the folder even when a failed ASSERT leaves the test early. The name holds
// only the process id, so two of these alive in one process would share a folder and the first to
// go would delete it for both.
struct TempRoot {
  fs::path path = fs::temp_directory_path() / ("dovrin-install-root-" + std::to_string(::getpid()));
  TempRoot() { fs::create_directories(path); }
  ~TempRoot() { fs::remove_all(path); }
};

// Standard error is merged into the output, so a failure's message can be searched and a success
// can be checked for printing nothing extra.
test::CommandOutcome install(const fs::path& program, const fs::path& root, const std::string& version) {
  return test::run_shell(quote((source_dir() / "tools/install-root/install.sh").string()) + " " +
                         quote(program.string()) + " " + quote(root.string()) + " " + version + " 2>&1");
}

TEST(InstallRootScript, LaysOutTheProgramAndThePagesModuleForEachVersion) {
  const fs::path program = test::binary_dir() / "desktop/main/dovrin";
  const fs::path module = test::binary_dir() / "lib/dovrin-web/libdovrin_page_extension.so";
  // The program may be left out of a build, and then there is nothing to install, so the test is
  // skipped rather than failed.
  if (!fs::exists(program)) GTEST_SKIP() << "dovrin is not built in this tree";
  TempRoot dir;
  const fs::path r = dir.path / "R";

  // Both versions go into the same root, so the second pass also checks that an existing "current"
  // link is moved on.
  for (const std::string version : {"0.14.1", "0.15.0"}) {
    SCOPED_TRACE(version);
    const auto laid = install(program, r, version);
    ASSERT_EQ(laid.status, 0) << laid.out;
    EXPECT_EQ(laid.out, (r / "current/bin/dovrin").string() + "\n");
    // The link's target is relative and is resolved from the root folder, so it does not depend on
    // where the root lies.
    EXPECT_EQ(fs::read_symlink(r / "current"), "versions/" + version);
    const fs::path tree = r / "versions" / version;
    EXPECT_EQ(test::read_text(tree / "bin/dovrin"), test::read_text(program));
    // The program looks for it in ../lib/dovrin-web beside its own bin folder.
    const fs::path copied = tree / "lib/dovrin-web/libdovrin_page_extension.so";
    ASSERT_TRUE(fs::exists(copied));
    EXPECT_EQ(test::read_text(copied), test::read_text(module));
    // The module is loaded, not run as a program, so its owner's execute bit must be off; the mask
    // picks out that one bit.
    EXPECT_EQ(fs::status(copied).permissions() & fs::perms::owner_exec, fs::perms::none);
  }
  // Installing 0.15.0 must leave the tree of 0.14.1 in place.
  EXPECT_TRUE(fs::exists(r / "versions/0.14.1/lib/dovrin-web/libdovrin_page_extension.so"));
}

TEST(InstallRootScript, RefusesAProgramWithoutThePagesModule) {
  TempRoot dir;
  const fs::path bin = dir.path / "elsewhere/bin";
  fs::create_directories(bin);
  // A one-line script stands for the program. Its surroundings hold no module, which is the
  // condition under test.
  const fs::path program = bin / "dovrin";
  ASSERT_EQ(
      test::run_shell("printf '#!/bin/sh\\n' > " + quote(program.string()) + " && chmod +x " + quote(program.string()))
          .status,
      0);
  const fs::path r = dir.path / "R";

  const auto laid = install(program, r, "0.15.0");
  EXPECT_NE(laid.status, 0);
  EXPECT_NE(laid.out.find("libdovrin_page_extension.so"), std::string::npos) << laid.out;
  // A refused install may leave neither the link nor a version folder behind, so a half-made tree
  // cannot become the current one.
  EXPECT_FALSE(fs::exists(r / "current"));
  EXPECT_FALSE(fs::exists(r / "versions/0.15.0"));

  // An installed program, with its module in the prefix's lib folder, is laid out as it is.
  fs::create_directories(dir.path / "elsewhere/lib/dovrin-web");
  ASSERT_EQ(test::run_shell("printf module > " +
                            quote((dir.path / "elsewhere/lib/dovrin-web/libdovrin_page_extension.so").string()))
                .status,
            0);
  // The same root and version are used again, so this also checks that the refusal left nothing
  // that blocks a later install.
  const auto again = install(program, r, "0.15.0");
  ASSERT_EQ(again.status, 0) << again.out;
  // The stub module holds exactly these six bytes, since printf adds no newline, and they are read
  // through the "current" link.
  EXPECT_EQ(test::read_text(r / "current/lib/dovrin-web/libdovrin_page_extension.so"), "module");
}

}  // namespace
}  // namespace dovrin
