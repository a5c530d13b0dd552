// The check and install flows, the commands and the checker, against a real HTTPS server, real signed
// archives and an install root in a temporary folder; events as the headless shell records them.

#include "desktop/updates/updates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "desktop/commands/commands.h"
#include "desktop/shell/headless_shell.h"
#include "runtime/log.h"
#include "runtime/thread.h"
#include "tests/desktop/updates/release_fixture.h"
#include "tests/support/threads.h"

namespace dovrin::desktop::updates {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Route;

// Expected events are compared as whole JSON texts, so a change in wording, member order or
// spacing shows up in these tests.
const std::string kChecking = R"({"kind":"checking"})";
const std::string kIdle = R"({"kind":"idle"})";
const std::string kUpToDate = R"({"kind":"upToDate"})";
const std::string kUnreachable =
    R"({"kind":"failed","message":"Couldn't reach the update server. Is Tailscale connected?","version":null})";
const std::string kNotInstalled =
    R"({"kind":"failed","message":"The update couldn't be installed. Your app is unchanged.","version":"0.15.0"})";
// Doubled braces are fmt's escape for a single one; the last pair takes the bool, which prints as
// true or false.
std::string available(bool can_install) {
  return fmt::format(R"({{"kind":"available","version":"0.15.0","canInstall":{}}})", can_install);
}
// Takes the percent as text so that "null" fits as well as a number.
std::string downloading(std::string_view percent) {
  return fmt::format(R"({{"kind":"downloading","version":"0.15.0","percent":{}}})", percent);
}
const std::string kInstalling = R"({"kind":"installing","version":"0.15.0"})";

// Waits for something another thread does (not for time to pass in the logic under test).
template <typename F>
bool eventually(F done) {
  // 4,000 rounds of 5 ms give the other thread about 20 s; the last call after the loop catches a
  // change during the final sleep.
  for (int i = 0; i < 4000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

bool has_thread(std::string_view name) {
  auto names = rt::process_thread_names();
  return std::ranges::find(names, name) != names.end();
}

// An Updates made in a test body is destroyed before the fixture, so the shell and clock it refers
// to outlive it. `archive` uses `dir` from the Stage, which as a base is built before the members.
struct Flows : ::testing::Test, testing::Stage {
  Flows() : Stage("updates") {}
  HeadlessShell shell;
  rt::ManualClock clock;
  log::CaptureSink records;
  std::atomic<int> restarts{0};
  fs::path archive = dir.path / "dovrin-0.15.0.tar.gz";

  Options options(bool can_install = true) {
    Options o;
    o.enabled = true;
    // Without a root the updater may still check, but it reports canInstall as false and refuses
    // to install.
    if (can_install) o.root = root;
    o.settings = Settings{.endpoints = {server.url("/updates/latest.json")},
                          .pubkey = keys.build_key,
                          .require_signed_version = true,
                          .ca_file = certificates.ca_file};
    o.request_timeout = 3s;
    o.download_timeout = 10s;
    // The checker's schedule follows this manual clock, while the time-outs above apply to real
    // requests.
    o.clock = &clock;
    // Counts the call in place of a restart, so the test goes on in the same process after an
    // install.
    o.restart = [this](const InstallRoot&) { ++restarts; };
    return o;
  }

  // The payloads of "update" as the main window received them.
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& e : shell.emitted()) {
      if (e.window == "main" && e.event == "update") out.push_back(e.payload);
    }
    return out;
  }
  std::vector<std::string> events_since(std::size_t from) const {
    auto all = events();
    // The index is limited to the number of events, so one beyond the end gives an empty list and
    // not an invalid range.
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
  }

  // A signed release 0.15.0 whose archive is exactly 1,000 bytes, and a manifest offering it.
  void offer(std::string_view version = "0.15.0", std::string_view signed_version = "0.15.0") {
    testing::make_tar_gz(archive, {testing::file("bin/dovrin", "#!/bin/sh\necho 0.15.0\n", 0755),
                                   testing::file("share/readme", "the new copy\n")});
    std::string bytes = testing::read_file(archive);
    // resize would cut a longer archive, so it has to be below 1,000 bytes before the padding.
    ASSERT_LT(bytes.size(), 1000u);
    bytes.resize(1000, '\0');  // zeros after the compressed stream end the archive as well
    testing::write_file(archive, bytes);
    // Signs the padded bytes. signed_version can differ from the version in the manifest, which
    // gives a signature that is valid but made for another release.
    const std::string signature = *tools::release_sign::sign_archive(keys.secret, archive, signed_version);
    testing::write_file(dir.path / "latest.json",
                        testing::manifest_text(version, server.url("/dovrin-0.15.0.tar.gz"), signature));
    serve_archive(true);
  }
  void serve_archive(bool length, bool stall = false) {
    // Replaces all routes, so the manifest has to be listed again. Of 1,000 bytes the writes of
    // 300, 300 and 400 end at 30, 60 and 100 percent, the values the install tests expect.
    server.set_routes({{.path = "/updates/latest.json", .body = dir.path / "latest.json"},
                       {.path = "/dovrin-0.15.0.tar.gz",
                        .body = archive,
                        .length = length,
                        .writes = {300, 300, 400},
                        .pause_ms = 150,
                        .stall = stall}});
  }
  // For messages that end in variable text, such as the reason of a failure, where the whole
  // message cannot be given.
  std::vector<log::Record> with_message_prefix(std::string_view prefix) const {
    std::vector<log::Record> out;
    for (auto& r : records.records()) {
      if (r.target == kLogTarget && r.message.starts_with(prefix)) out.push_back(r);
    }
    return out;
  }
};

TEST(UpdatesSchedule, TheProductsFixedValues) {
  Options defaults;
  EXPECT_EQ(defaults.request_timeout, 15s);
  EXPECT_EQ(defaults.download_timeout, 900s);
  EXPECT_EQ(kFirstCheck, 5s);
  // 21,600 s are six hours.
  EXPECT_EQ(kCheckPeriod, 21'600s);
  // The offers of 0.15.0 and 0.14.1 in this file count as newer and not newer because of this
  // version.
  EXPECT_EQ(defaults.running_version, "0.14.1");
}

TEST_F(Flows, WhetherUpdatesAreOn) {
  const std::string key = fmt::format(R"("pubkey":"{}")", keys.build_key);
  const std::string endpoints = fmt::format(R"("endpoints":["{}"])", server.url("/updates/latest.json"));
  // A key has to be a string that is not empty; null, a number and an array leave updates off. Its
  // content is not judged here: "x" turns them on. A smoke run keeps them off even with a good
  // key.
  struct Case {
    std::string section;
    bool smoke;
    bool on;
  } cases[] = {
      {"", false, false},
      {"{" + endpoints + "}", false, false},
      {"{" + endpoints + R"(,"pubkey":null})", false, false},
      {"{" + endpoints + R"(,"pubkey":5})", false, false},
      {"{" + endpoints + R"(,"pubkey":["a"]})", false, false},
      {"{" + endpoints + R"(,"pubkey":""})", false, false},
      {"{" + endpoints + "," + key + "}", true, false},
      {"{" + endpoints + "," + key + "}", false, true},
      {R"({"pubkey":"x"})", false, true},  // on; its checks fail for want of endpoints
  };
  for (const Case& c : cases) {
    const std::size_t before = events().size();
    // options() says enabled, yet most rows end disabled: the section and the smoke flag decide,
    // not the option.
    auto updates = start_with(shell, c.section, c.smoke, std::nullopt, options());
    EXPECT_EQ(updates->update_status(), c.on ? kIdle : R"({"kind":"disabled"})") << c.section;
    if (c.on) {
      EXPECT_TRUE(has_thread("update-checker")) << c.section;
    } else {
      // The Updates of the previous round went out of scope with its loop body, so its checker
      // must have ended too.
      EXPECT_TRUE(dovrin::testing::threads_gone({"update-checker"})) << c.section;
    }
    if (!c.on) {
      // On a disabled updater both commands have to do nothing: no event goes out and the status
      // stays as it is.
      updates->update_check();
      updates->update_install();
      updates->wait_tasks();
      EXPECT_EQ(events().size(), before);
      EXPECT_EQ(updates->update_status(), R"({"kind":"disabled"})");
    }
  }
  EXPECT_TRUE(dovrin::testing::threads_gone({"update-checker"}));
  // The product's own configuration has no key: updates are off in this build.
  EXPECT_FALSE(updates_enabled(built_section(), false));
}

TEST_F(Flows, StartDecidesWhetherThisCopyMayInstall) {
  fs::create_directories(root.root / "versions/0.13.0/bin");
  // What an interrupted download of an older version would leave behind; the start has to clear it
  // away along with the old version folder.
  testing::write_file(root.root / "versions/0.13.0.download", "partial");
  // The empty section leaves updates off, as the test above shows, so the clean-up and the answer
  // of can_install do not depend on updates being on.
  auto installed = start_with(shell, "", false, root.root / "versions/0.14.1/bin/dovrin", options());
  EXPECT_TRUE(installed->can_install());
  EXPECT_FALSE(fs::exists(root.root / "versions/0.13.0")) << "the replaced version is removed at start";
  EXPECT_FALSE(fs::exists(root.root / "versions/0.13.0.download"));
  EXPECT_TRUE(fs::exists(root.root / "versions/0.14.1/bin/dovrin"));
  // options() carries a root, but the path of the running program decides: one outside an install
  // tree, or none, means no installing.
  EXPECT_FALSE(start_with(shell, "", false, dir.path / "build/dovrin", options())->can_install());
  EXPECT_FALSE(start_with(shell, "", false, std::nullopt, options())->can_install());
}

TEST_F(Flows, AManualCheckWithTheServerDown) {
  server.stop();
  Updates updates(shell, options());
  updates.update_check();
  // update_check returns before the work is done; wait_tasks blocks until it has ended, so the
  // list of events is complete below.
  updates.wait_tasks();
  EXPECT_EQ(events(), (std::vector<std::string>{kChecking, kUnreachable}));
  auto failed = with_message_prefix("update check failed: ");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, log::Level::Info);
  EXPECT_EQ(failed[0].field("manual"), "true");
  // The log names the address that failed, while the message sent to the page does not.
  EXPECT_NE(failed[0].message.find("127.0.0.1"), std::string::npos) << failed[0].message;
}

TEST_F(Flows, AutomaticChecksShowNothingOfAFailure) {
  offer();
  Updates updates(shell, options(false));
  // check runs on the calling thread, so its events are there when it returns and no wait is
  // needed.
  updates.check(false);
  EXPECT_EQ(events(), std::vector<std::string>{available(false)});
  server.stop();
  updates.check(false);
  // The failed check sends the previous status once more, so the page keeps showing the offer; the
  // release found before stays as well.
  EXPECT_EQ(events(), (std::vector<std::string>{available(false), available(false)}));
  ASSERT_TRUE(updates.found());
  EXPECT_EQ(updates.found()->version, "0.15.0");
  // The time-out comes from the options, not from the manifest.
  EXPECT_EQ(updates.found()->download_timeout, 10s);
  auto failed = with_message_prefix("update check failed: ");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].field("manual"), "false");
  ASSERT_EQ(with_message_prefix("update available").size(), 1u);
  EXPECT_EQ(with_message_prefix("update available")[0].field("version"), "0.15.0");
}

TEST_F(Flows, NothingNewerEmptiesTheFoundRelease) {
  offer();
  Updates updates(shell, options());
  updates.check(true);
  EXPECT_TRUE(updates.found());
  // Offers the version that is already running, which empties the release found by the check
  // before.
  offer("0.14.1");
  updates.check(true);
  EXPECT_FALSE(updates.found());
  updates.check(false);
  EXPECT_EQ(events(), (std::vector<std::string>{kChecking, available(true), kChecking, kUpToDate, kIdle}));
  updates.update_install();
  updates.wait_tasks();
  // The manual check ended in upToDate and the automatic one in idle; with no release held, the
  // install adds no sixth event.
  EXPECT_EQ(events().size(), 5u) << "nothing to install";
}

TEST_F(Flows, AnInstallReportsEachWholePercentThenRestarts) {
  offer();
  Updates updates(shell, options());
  updates.check(true);
  const auto before = events().size();
  updates.update_install();
  updates.wait_tasks();
  // null comes first, before a size is known; then 300, 600 and 1,000 of 1,000 bytes give 30, 60
  // and 100.
  EXPECT_EQ(events_since(before), (std::vector<std::string>{downloading("null"), downloading("30"), downloading("60"),
                                                            downloading("100"), kInstalling}));
  EXPECT_EQ(restarts, 1);
  EXPECT_EQ(updates.status(), Status{Status::Installing{"0.15.0"}});
  // The link is switched to the new version folder and stays relative to the root.
  EXPECT_EQ(fs::read_symlink(root.root / "current"), "versions/0.15.0");
  EXPECT_EQ(testing::read_file(current_program(root)), "#!/bin/sh\necho 0.15.0\n");
  EXPECT_FALSE(fs::exists(download_path(root, "0.15.0")));
  for (const char* message : {"installing update", "update installed, restarting"}) {
    auto r = records.with_message(message);
    ASSERT_EQ(r.size(), 1u) << message;
    EXPECT_EQ(r[0].field("version"), "0.15.0");
  }
  // Installing: neither a check nor another install starts.
  updates.update_check();
  updates.update_install();
  updates.wait_tasks();
  // The status stays at installing after success, because a restart is expected to end the
  // process; that is what blocks further checks and installs.
  EXPECT_EQ(events().back(), kInstalling);
}

TEST_F(Flows, WithoutAStatedSizeOnlyOneDownloadReport) {
  offer();
  Updates updates(shell, options());
  updates.check(true);
  // Changed after the check, so the release is already known and just the download lacks a stated
  // size. The percent then stays null, and pieces that would repeat the same status send no event.
  serve_archive(false);
  const auto before = events().size();
  updates.install();
  EXPECT_EQ(events_since(before), (std::vector<std::string>{downloading("null"), kInstalling}));
  EXPECT_EQ(restarts, 1);
}

TEST_F(Flows, ARefusedReleaseLeavesTheCopyUnchangedAndCanBeRetried) {
  offer();
  Updates updates(shell, options());
  updates.check(true);
  // Taken after the check and before the first install, so it shows whether a refused release
  // touched the install tree.
  const auto tree = testing::snapshot(root.root);
  const std::string good = testing::read_file(archive);

  struct Case {
    std::string name;
    std::function<void()> spoil;
  } cases[] = {
      {"tampered archive",
       [&] {
         std::string bytes = good;
         // One flipped bit leaves the size at 1,000 bytes, so the signature has to catch it.
         bytes[100] ^= 1;
         testing::write_file(archive, bytes);
       }},
      {"truncated archive", [&] { testing::write_file(archive, good.substr(0, 500)); }},
      {"archive not found",
       [&] { server.set_routes({{.path = "/updates/latest.json", .body = dir.path / "latest.json"}}); }},
  };
  for (const Case& c : cases) {
    c.spoil();
    const auto before = events().size();
    updates.install();
    auto seen = events_since(before);
    ASSERT_FALSE(seen.empty()) << c.name;
    EXPECT_EQ(seen.back(), kNotInstalled) << c.name;
    // The status must not reach installing: an archive that is missing or fails its signature is
    // refused before the install job begins.
    EXPECT_EQ(std::ranges::count(seen, kInstalling), 0) << c.name;
    EXPECT_EQ(testing::snapshot(root.root), tree) << c.name;
    // The release stays held after a failure; the retry below installs it without another check.
    EXPECT_TRUE(updates.found()) << c.name;
    // Restores the archive and its route, so that the cases do not build on each other.
    testing::write_file(archive, good);
    serve_archive(true);
  }
  auto warned = with_message_prefix("update failed: ");
  ASSERT_EQ(warned.size(), 3u);
  EXPECT_EQ(warned[0].level, log::Level::Warn);
  EXPECT_EQ(warned[0].field("version"), "0.15.0");
  EXPECT_EQ(restarts, 0);

  // The page's retry: the same release again, now intact.
  const auto before = events().size();
  // No check comes before this: the install takes the release kept from the failed attempts.
  updates.update_install();
  updates.wait_tasks();
  EXPECT_EQ(events_since(before).back(), kInstalling);
  EXPECT_EQ(restarts, 1);
}

TEST_F(Flows, SignaturesThatDoNotNameTheVersionAreRefused) {
  // One version above the offer and one below it. The manifest says 0.15.0 both times and the
  // signature fits the bytes, so the version it names is the sole reason to refuse.
  for (std::string_view signed_for : {"0.15.1", "0.14.1"}) {
    offer("0.15.0", signed_for);
    Updates updates(shell, options());
    updates.check(true);
    const auto tree = testing::snapshot(root.root);
    const auto before = events().size();
    updates.install();
    EXPECT_EQ(events_since(before).back(), kNotInstalled);
    EXPECT_EQ(testing::snapshot(root.root), tree);
  }
  EXPECT_EQ(restarts, 0);
}

TEST_F(Flows, InstallsAreRefusedWhileBusyOrWhenThisCopyMayNot) {
  offer();
  {
    // The inner block ends this updater before the second one starts on the same shell and server.
    Updates updates(shell, options(false));
    updates.check(true);
    ASSERT_EQ(events().back(), available(false));
    const auto before = events().size();
    updates.update_install();
    updates.wait_tasks();
    EXPECT_EQ(events().size(), before);
    EXPECT_TRUE(records.with_message("installing update").empty());
  }
  // During a check (the server takes the request and never answers).
  Updates updates(shell, options());
  server.set_routes({{.path = "/updates/latest.json", .stall = true}});
  const auto before = events().size();
  updates.update_check();
  // Waits for the "checking" event, so the calls below are sure to meet an updater that is busy.
  ASSERT_TRUE(eventually([&] { return events().size() == before + 1; }));
  // The flows themselves, so that their start test is over before the server goes.
  updates.check(true);
  updates.install();
  EXPECT_EQ(updates.update_status(), kChecking);
  server.stop();  // the stalled request fails now
  updates.wait_tasks();
  // The check begun first reports its failure; the check and the install made meanwhile add no
  // events.
  EXPECT_EQ(events_since(before), (std::vector<std::string>{kChecking, kUnreachable}));
  EXPECT_EQ(with_message_prefix("update check failed: ").size(), 1u) << "the second check did nothing";
}

TEST_F(Flows, AnInstallJobThatThrowsIsAFailedInstall) {
  offer();
  Options throwing = options();
  // Stands in for the real install. The return type is written out because a body that just throws
  // would give void.
  throwing.install_job = [](const InstallRoot&, const fs::path&, std::string_view) -> std::expected<void, std::string> {
    throw std::runtime_error("the disk went away");
  };
  Updates updates(shell, std::move(throwing));
  updates.check(true);
  const auto tree = testing::snapshot(root.root);
  const auto before = events().size();
  updates.install();
  // "installing" is shown before the job runs, so here it is followed by the failure. The
  // exception must not leave install().
  EXPECT_EQ(events_since(before), (std::vector<std::string>{downloading("null"), downloading("30"), downloading("60"),
                                                            downloading("100"), kInstalling, kNotInstalled}));
  EXPECT_EQ(records.with_message("update failed: the install job failed: the disk went away").size(), 1u);
  EXPECT_EQ(testing::snapshot(root.root), tree);
  EXPECT_EQ(restarts, 0);
  EXPECT_TRUE(updates.found());
}

TEST_F(Flows, NothingStartsDuringADownload) {
  offer();
  Updates updates(shell, options());
  updates.check(true);
  // The manifest is still served, so the check at the top was good; the archive request is the one
  // that hangs.
  serve_archive(true, true);  // the download stalls
  const auto before = events().size();
  updates.update_install();
  // The first downloading event shows that the install has started, and only then are the second
  // check and install tried.
  ASSERT_TRUE(eventually([&] { return events().size() == before + 1; }));
  EXPECT_EQ(updates.update_status(), downloading("null"));
  updates.check(true);
  updates.install();
  server.stop();
  updates.wait_tasks();
  // Neither of the two calls made during the download adds an event; the stopped server then turns
  // the download into a failed install.
  EXPECT_EQ(events_since(before), (std::vector<std::string>{downloading("null"), kNotInstalled}));
  EXPECT_EQ(records.with_message("installing update").size(), 1u);
}

TEST_F(Flows, TheCheckerChecksAfterFiveSecondsThenEverySixHours) {
  offer("0.14.1");
  Updates updates(shell, options());
  Pacer& pacer = updates.pacer();
  updates.start_checker();
  ASSERT_TRUE(has_thread("update-checker"));
  // Waits until the checker has looked at the clock once, so its start time is taken before the
  // clock is moved.
  pacer.wait_looks_beyond(0);

  // The count is read before the clock moves and the thread is woken. Read afterwards, it could
  // already include the look being waited for, and the wait would hang.
  auto step = [&](rt::Duration by) {
    const auto looks = pacer.looks();
    clock.advance(by);
    pacer.wake();
    pacer.wait_looks_beyond(looks);
  };
  // One millisecond short of the first check.
  step(4999ms);
  EXPECT_TRUE(events().empty());
  // At 5 s the automatic check runs; it shows no "checking" and ends in idle.
  const auto looks = pacer.looks();
  clock.advance(1ms);
  pacer.wake();
  // Waits for two more looks: the first finds the check due and runs it, the second comes after it
  // has finished, so its event is recorded by then.
  pacer.wait_looks_beyond(looks + 1);
  EXPECT_EQ(events(), std::vector<std::string>{kIdle});

  // One second short of the 21,600 s between checks.
  step(21'599s);
  EXPECT_EQ(events().size(), 1u);
  // The next one: stalled, so `update_status` can be asked while it runs.
  server.set_routes({{.path = "/updates/latest.json", .stall = true}});
  clock.advance(1s);
  pacer.wake();
  // An automatic check changes the status that can be asked for but sends no event for it, hence
  // the poll of the status instead of the events.
  ASSERT_TRUE(eventually([&] { return updates.update_status() == kChecking; }));
  EXPECT_EQ(events().size(), 1u) << "no event announced the automatic check";
  server.stop();
  ASSERT_TRUE(eventually([&] { return events().size() == 2; }));
  // The failed automatic check brings back the status from before it, which was idle.
  EXPECT_EQ(events().back(), kIdle);
}

TEST_F(Flows, ThePageCommandsReplyAtOnceAndTheStatusFollowsAsEvents) {
  offer();
  Updates updates(shell, options());
  commands::Hooks hooks;
  hooks.update_check = [&] { updates.update_check(); };
  hooks.update_status = [&] { return updates.update_status(); };
  hooks.update_install = [&] { updates.update_install(); };
  commands::CommandSet set(std::move(hooks));
  auto call = [&](std::string_view name) {
    shell::Call c;
    c.command = name;
    c.window = "main";
    // The responder writes into this local by reference, so the command has to answer before the
    // call returns; that is the "at once" being tested.
    std::pair<bool, std::string> answer;
    set(std::move(c), shell::Responder([&](bool ok, std::string text) { answer = {ok, std::move(text)}; }));
    return answer;
  };
  EXPECT_EQ(call("update_status"), std::pair(true, kIdle));
  // The reply says just that the command was taken; the result of the check arrives as events and
  // through update_status.
  EXPECT_EQ(call("update_check"), std::pair(true, std::string("null")));
  updates.wait_tasks();
  EXPECT_EQ(call("update_status"), std::pair(true, available(true)));
  EXPECT_EQ(call("update_install"), std::pair(true, std::string("null")));
  updates.wait_tasks();
  EXPECT_EQ(call("update_status"), std::pair(true, kInstalling));
  EXPECT_EQ(events(), (std::vector<std::string>{kChecking, available(true), downloading("null"), downloading("30"),
                                                downloading("60"), downloading("100"), kInstalling}));
}

// A shell whose windows are gone: every emission fails.
class GoneShell : public HeadlessShell {
 public:
  std::expected<void, std::string> emit(std::string_view, std::string) override {
    return std::unexpected(std::string("the window is closed"));
  }
};

TEST(UpdatesShow, AFailedEmissionIsLoggedAndTheStatusStands) {
  log::CaptureSink records;
  GoneShell gone;
  // No endpoint or key is needed, because the test calls show directly and makes no request.
  Options options;
  options.enabled = true;
  Updates updates(gone, options);
  updates.show(Status{Status::UpToDate{}});
  // The status is kept even though the event was lost, so a page that asks later still gets the
  // right answer.
  EXPECT_EQ(updates.update_status(), R"({"kind":"upToDate"})");
  auto warned = records.with_message("emit update: the window is closed");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].level, log::Level::Warn);
  EXPECT_EQ(warned[0].target, kLogTarget);
}

}  // namespace
}  // namespace dovrin::desktop::updates
