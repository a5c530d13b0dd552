// The window shell under a real X server (Xvfb) and a private session bus: the test page drives the
// script bridge through every case, and the application's page comes up on screen.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/shell_command.h"

namespace dovrin {
namespace {

namespace fs = std::filesystem;

using test::quote;
using test::read_text;
using Outcome = test::CommandOutcome;

// Runs `script` (a shell command line) under a fresh Xvfb screen and session bus, with the XDG
// folders in `home`; standard error goes to home/err.txt.
Outcome under_display(const fs::path& home, const std::string& script) {
  fs::create_directories(home);
  const std::string inner =
      "export HOME=" + quote(home.string()) + " XDG_DATA_HOME=" + quote((home / "data").string()) +
      " XDG_CACHE_HOME=" + quote((home / "cache").string()) + " XDG_CONFIG_HOME=" + quote((home / "config").string()) +
      " XDG_RUNTIME_DIR=" + quote((home / "run").string()) + "; mkdir -p -m 700 \"$XDG_RUNTIME_DIR\"; " + script;
  // Output goes through a file: a process left behind by a timeout must not hold the reader's pipe.
  const std::string command = "timeout -k 10 120 " + test::with_own_display("1600x1200x24") +
                              "dbus-run-session -- bash -c " + quote(inner) + " >" +
                              quote((home / "out.txt").string()) + " 2>" + quote((home / "err.txt").string()) +
                              "; cat " + quote((home / "out.txt").string());
  return test::run_shell(command);
}

using ::dovrin::test::binary_dir;

fs::path scratch(std::string_view name) {
  return fs::temp_directory_path() / ("dovrin-shelltest-" + std::string(name) + "-" + std::to_string(::getpid()));
}

// Both ways a page reaches the shell: through the shell's module in the page's process (commands and
// events as messages), and without it (commands over the ipc scheme, events as scripts).
TEST(Shelltest, EveryBridgeCasePassesInARealWebViewWithAndWithoutTheModule) {
  const fs::path home = scratch("bridge");
  // The desktop's default application for web links and PNG pictures, in the test's own data and
  // configuration folders, records what it was asked to open, one line per start.
  const fs::path bin = home / "bin";
  fs::create_directories(bin);
  std::ofstream(bin / "opener") << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> " << quote((home / "opened.txt").string())
                                << "\n";
  fs::permissions(bin / "opener", fs::perms::owner_all);
  fs::create_directories(home / "data/applications");
  fs::create_directories(home / "config");
  std::ofstream(home / "data/applications/dovrin-test-opener.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test opener\nExec=" << (bin / "opener").string()
      << " %u\nMimeType=x-scheme-handler/https;image/png;\n";
  std::ofstream(home / "config/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=dovrin-test-opener.desktop\n"
         "image/png=dovrin-test-opener.desktop\n";
  // A downloaded picture in the chat-file cache.
  fs::create_directories(home / "cache/dovrin/files");
  // A PNG's signature and header: enough for the desktop to tell its type.
  std::ofstream(home / "cache/dovrin/files/5", std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  std::ofstream(home / "cache/dovrin/files/5.mime") << "image/png";
  fs::create_directories(home / "no-module");

  const std::string shelltest = quote((binary_dir() / "tools/shelltest/dovrin-shelltest").string());
  struct Way {
    std::string arguments;
    std::string fetches;  // the ipc-scheme requests of the transport case's two commands
  };
  const std::vector<Way> ways{{"", "fetches=1"},
                              {"--page-extension-dir " + quote((home / "no-module").string()), "fetches=2"}};
  for (const Way& way : ways) {
    fs::remove(home / "opened.txt");
    Outcome run = under_display(home, shelltest + " --motion reduced " + way.arguments);
    SCOPED_TRACE(way.arguments + "\n" + run.out + "\n--- standard error ---\n" + read_text(home / "err.txt"));
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("DONE failures=0"), std::string::npos);
    EXPECT_EQ(run.out.find("RESULT FAIL"), std::string::npos);
    for (const char* name : {"label",         "motion",          "unknownCommand",
                             "jsonRoundTrip", "noArguments",     "rawBody",
                             "argumentError", "missingArgument", "answerFromAnotherThread",
                             "events",        "channelOrder",    "channelBound",
                             "windows",       "fileSrc",         "inlineScriptBlocked",
                             "wasmCompiles",  "doorbell",        "openLink",
                             "openFile",      "uploads",         "navigationRefused"})
      EXPECT_NE(run.out.find(std::string("RESULT ok ") + name + " "), std::string::npos) << name;
    EXPECT_NE(run.out.find("RESULT ok transport " + way.fetches + "\n"), std::string::npos);

    EXPECT_NE(run.out.find("HELLO\n"), std::string::npos);
    EXPECT_NE(run.out.find("EVENT AttachFile name=caf\xc3\xa9 menu.txt mime=text/plain bytes=26214400\n"),
              std::string::npos);
    EXPECT_NE(run.out.find("EVENT SetAvatarPhoto mime=image/png bytes=3\n"), std::string::npos);
    // The opener runs on its own; its file may lag the page's answer by a moment.
    std::string opened;
    for (int i = 0; i < 100 && std::count(opened.begin(), opened.end(), '\n') < 2; ++i) {
      opened = read_text(home / "opened.txt");
      if (std::count(opened.begin(), opened.end(), '\n') < 2) ::usleep(20000);
    }
    // The two programs run side by side, so their lines may come in either order.
    std::vector<std::string> lines;
    std::istringstream in(opened);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> want{"HTTPS://Example.org/x", (home / "cache/dovrin/files/5.png").string()};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(lines, want);
  }
  fs::remove_all(home);
}

// Channel messages keep their order, bytes and bound when they go as scripts: chosen so, or because the
// page's process found no module and left the first messages unanswered.
TEST(Shelltest, ChannelsAsScriptsKeepOrderBytesAndBound) {
  const fs::path home = scratch("scripts");
  fs::create_directories(home / "no-module");
  const std::string shelltest = quote((binary_dir() / "tools/shelltest/dovrin-shelltest").string());
  const std::vector<std::string> ways{"--channel-scripts on",
                                      "--page-extension-dir " + quote((home / "no-module").string())};
  for (const std::string& way : ways) {
    Outcome run = under_display(home, shelltest + " " + way + " --cases channelOrder,channelBound");
    SCOPED_TRACE(way + "\n" + run.out);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("RESULT ok channelOrder "), std::string::npos);
    EXPECT_NE(run.out.find("RESULT ok channelBound "), std::string::npos);
  }
  fs::remove_all(home);
}

// The first events of a page go out before the shell knows how that page takes them; they wait for the
// first answer and then arrive in order, as messages or, without the module, as scripts.
TEST(Shelltest, AWindowsFirstEventsArriveInOrderEitherWay) {
  const fs::path home = scratch("event-order");
  fs::create_directories(home / "no-module");
  const std::string shelltest = quote((binary_dir() / "tools/shelltest/dovrin-shelltest").string());
  for (const std::string& way : {std::string(), "--page-extension-dir " + quote((home / "no-module").string())}) {
    Outcome run = under_display(home, shelltest + " " + way + " --cases eventOrder");
    SCOPED_TRACE(way + "\n" + run.out);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("RESULT ok eventOrder "), std::string::npos);
  }
  fs::remove_all(home);
}

TEST(Shelltest, WithoutMotionTheGlobalIsAbsent) {
  const fs::path home = scratch("motion");
  const std::string shelltest = quote((binary_dir() / "tools/shelltest/dovrin-shelltest").string());
  Outcome run = under_display(home, shelltest + " --cases motion");
  SCOPED_TRACE(run.out);
  EXPECT_NE(run.out.find("RESULT FAIL motion undefined"), std::string::npos);
  fs::remove_all(home);
}

TEST(Shelltest, ALaterStartHandsItsLinksToTheFirstAsOneJsonList) {
  const fs::path home = scratch("single");
  const std::string shelltest = quote((binary_dir() / "tools/shelltest/dovrin-shelltest").string()) +
                                " --single-instance org.dovrin.shelltest.single" + std::to_string(::getpid());
  // The second start comes once the first one is registered and running; should it ever become the
  // first itself, it ends after a while instead of waiting for ever.
  const std::string script = shelltest + " --page index.html --exit-after 60 dovrin://first >" +
                             quote((home / "first.txt").string()) +
                             " & first=$!; for i in $(seq 600); do grep -q READY " +
                             quote((home / "first.txt").string()) + " && break; sleep 0.1; done; " + shelltest +
                             " --exit-after 30 'dovrin://join?host=127.0.0.1&port=1&token=t' 'dovrin://x/\xc3\xa9%20'; "
                             "echo second=$?; wait $first; echo first=$?";
  Outcome run = under_display(home, script);
  const std::string first = read_text(home / "first.txt");
  SCOPED_TRACE(run.out + "\n--- first ---\n" + first + "\n--- standard error ---\n" + read_text(home / "err.txt"));
  EXPECT_NE(run.out.find("second=0\nfirst=0\n"), std::string::npos);
  EXPECT_NE(first.find("OPENED dovrin://first\n"), std::string::npos);
  EXPECT_NE(first.find("LINKS [\"dovrin://join?host=127.0.0.1&port=1&token=t\",\"dovrin://x/\xc3\xa9%20\"]\n"),
            std::string::npos);
  fs::remove_all(home);
}

TEST(Shelltest, WithoutADisplayGtkSaysSoAndTheStatusIsOne) {
  const fs::path home = scratch("nodisplay");
  fs::create_directories(home);
  const std::string shelltest = quote((binary_dir() / "tools/shelltest/dovrin-shelltest").string());
  Outcome run = test::run_shell("env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 " + shelltest + " 2>" +
                                quote((home / "nodisplay.txt").string()) + " >/dev/null; echo status=$?");
  EXPECT_EQ(run.out, "status=1\n");
  EXPECT_NE(read_text(home / "nodisplay.txt").find("cannot open display"), std::string::npos);
  fs::remove_all(home);
}

TEST(Shelltest, TheApplicationPageFillsTheWindowOnScreen) {
  const fs::path home = scratch("screen");
  const fs::path shot = home / "screen.png";
  const std::string shelltest = quote((binary_dir() / "tools/shelltest/dovrin-shelltest").string());
  // The page paints its background once its script runs; about 2 s later the screen is settled.
  const std::string image = quote(shot.string());
  // Screenshots every half second until the window's area turns white (at most 30 s): starting the web
  // process and the portals takes a few seconds under Xvfb.
  const std::string script = "export GTK_THEME=Adwaita; " + shelltest +
                             " --page index.html --exit-after 40 & pid=$!; for i in $(seq 60); do sleep 0.5; "
                             "import -window root " +
                             image + "; m=$(convert " + image +
                             " -crop 1280x800+0+0 -format '%[fx:mean]' info:); "
                             "case $m in 1|0.9[6-9]*) break;; esac; done; echo \"means $m $(convert " +
                             image +
                             " -crop 300x300+1290+810 -format '%[fx:mean]' info:)\"; kill -TERM $pid; wait $pid; "
                             "echo status=$?";
  Outcome run = under_display(home, script);
  SCOPED_TRACE(run.out + "\n--- standard error ---\n" + read_text(home / "err.txt"));
  ASSERT_TRUE(fs::exists(shot));
  EXPECT_NE(run.out.find("status=0"), std::string::npos);
  // A light theme: the page paints its white background over the whole 1280 x 800 window (which is black
  // until then); beyond the window the screen stays Xvfb's black.
  const auto at = run.out.find("means ");
  ASSERT_NE(at, std::string::npos);
  std::istringstream means(run.out.substr(at + 6));
  double window = -1, outside = -1;
  means >> window >> outside;
  EXPECT_GT(window, 0.95);
  EXPECT_LT(outside, 0.05);
  // Kept beside the build as an artefact.
  fs::create_directories(binary_dir() / "screenshots");
  fs::copy_file(shot, binary_dir() / "screenshots/shell-page.png", fs::copy_options::overwrite_existing);
  fs::remove_all(home);
}

}  // namespace
}  // namespace dovrin
