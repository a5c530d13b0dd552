// coreprobe from the outside: each command's output and exit status.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "appcore/settings.h"
#include "client/audio/ns/factory.h"

namespace dovrin::appcore {
namespace {

namespace fs = std::filesystem;

// The status starts at -1, so a run whose pipe never opened or whose shell did not exit normally
// cannot pass for any exit code a test expects.
struct Run {
  std::string out;
  int status = -1;
};

// Wraps the argument in single quotes, where the shell expands nothing. A quote inside closes the
// string, adds an escaped quote and opens it again, so it's becomes 'it'\''s'. An empty argument
// becomes '' and still reaches the tool as an argument, which the empty --view case below needs.
std::string quote(std::string_view arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs coreprobe with `args`; standard error goes to `err_file` when given, else is dropped.
Run coreprobe(const std::vector<std::string>& args, const fs::path& err_file = "/dev/null") {
  // Without the variable the tool is looked for under "build" in the current directory.
  const char* bin = std::getenv("DOVRIN_BINARY_DIR");
  std::string command = quote((fs::path(bin ? bin : "build") / "tools/coreprobe/coreprobe").string());
  for (const auto& a : args) command += " " + quote(a);
  command += " 2>" + quote(err_file.string());
  Run run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  // The output is read to its end before pclose, so the tool is not cut off while still writing.
  // Appending by count keeps zero bytes and does not depend on lines.
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  int raw = ::pclose(pipe);
  // pclose answers a wait status, not the exit code itself, so the code has to be unpacked, and
  // only when there was a normal exit.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

TEST(Coreprobe, DefaultAndLoadedSettings) {
  auto defaults = coreprobe({"default-settings"});
  EXPECT_EQ(defaults.status, 0);
  // The expected text comes from the library itself, so a changed default needs no edit here. The
  // comparison is exact: the tool may not even add a newline.
  EXPECT_EQ(defaults.out, Settings{}.to_json());

  // The process id keeps test processes that run at the same time out of each other's files.
  const fs::path dir = fs::temp_directory_path() / ("coreprobe-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the tool opens it. The key "extra" must be ignored without spoiling the two known ones.
  std::ofstream(dir / "settings.json") << "{\"name\": \"ann\", \"avatar\": 3, \"extra\": 1}";
  auto loaded = coreprobe({"load-settings", (dir / "settings.json").string()});
  EXPECT_EQ(loaded.status, 0);
  // Starting from the defaults checks that each key absent from the file keeps its default.
  Settings expected;
  expected.name = "ann";
  expected.avatar = 3;
  EXPECT_EQ(loaded.out, expected.to_json());

  // The object breaks off after a comma, so it cannot be parsed. The tool must still print the
  // defaults, and the complaint goes to standard error, which is why this run keeps it in a file.
  std::ofstream(dir / "bad.json") << "{\"name\": \"ann\",";
  auto corrupt = coreprobe({"load-settings", (dir / "bad.json").string()}, dir / "err.txt");
  EXPECT_EQ(corrupt.out, Settings{}.to_json());
  std::ifstream err(dir / "err.txt");
  // The extra parentheses around the first iterator keep this from being read as the declaration
  // of a function.
  std::string log((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("settings file is corrupt, using defaults: "), std::string::npos) << log;
  fs::remove_all(dir);
}

TEST(Coreprobe, InviteAndNotifyBody) {
  // One link covers several conversions: the IPv6 host gains brackets, port 080 becomes 80, and
  // %22 is decoded to a quote, which the JSON output then escapes.
  auto ok = coreprobe({"invite", "dovrin://join?host=::1&port=080&token=t%22&server=S&name=N"});
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out, "{\"address\":\"[::1]:80\",\"name\":\"N\",\"token\":\"t\\\"\",\"server_name\":\"S\"}\n");
  // A link that is refused exits with 1 and gives its reason on standard output, unlike a wrong
  // command line, which exits with 2.
  auto refused = coreprobe({"invite", "dovrin://join?host=h&port=1"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "ERR it has no token\n");

  // The double space shrinks to one, <@5> takes the name given by --person, and <@all> turns into
  // @everyone.
  auto body = coreprobe({"notify-body", "hi  <@5>, <@all>", "--person", "5=Ann Lee"});
  EXPECT_EQ(body.status, 0);
  EXPECT_EQ(body.out, "hi @Ann Lee, @everyone\n");
  // Text that is only blanks counts as no text, so the body falls back to the number of files.
  auto files = coreprobe({"notify-body", " ", "--files", "3"});
  EXPECT_EQ(files.out, "Sent 3 files\n");
  EXPECT_EQ(coreprobe({"notify-body"}).status, 2);
  EXPECT_EQ(coreprobe({"no-such-command"}).status, 2);
}

// The replay's own outputs are checked by the scenarios under tests/appcore/replay; here only the
// arguments they refuse before reading anything.
TEST(Coreprobe, ReplayAndCoreRefuseBadArguments) {
  // These runs get no input of their own and would share the test's standard input, so the refusal
  // has to come before any read. The cases cover missing and empty values, a trailing comma that
  // leaves an empty name, unknown names, a number missing after chat or put after conn, repeated
  // options and a stray argument.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"replay", "--fields"},
           {"replay", "--fields", "conn,nope"},
           {"replay", "--fields", "conn,"},
           {"replay", "--fields", "chat"},
           {"replay", "--fields", "chat:x"},
           {"replay", "--fields", "chat:"},
           {"replay", "--fields", "conn:1"},
           {"replay", "--fields", "conn", "--fields", "screen"},
           {"replay", "--view"},
           {"replay", "--view", ""},
           {"replay", "--view", "conn,"},
           {"replay", "--view", "chat_seq"},  // the View's JSON names only
           {"replay", "--view", "conn", "--view", "muted"},
           {"core", "--view", "nope"},
           {"core", "--fields", "test_phase:1"},
           {"replay", "--wall", "soon"},
           {"replay", "--wall", "-1"},
           {"replay", "--settings", "a", "--settings", "b"},
           {"replay", "extra"},
       }) {
    // A failure is labelled with the last argument only, so each list needs at least one entry.
    SCOPED_TRACE(args.back());
    EXPECT_EQ(coreprobe(args).status, 2);
  }
}

TEST(Coreprobe, Shuffle) {
  // A fixed seed makes both the order and the state left afterwards repeatable, so they can be
  // compared as text.
  auto three = coreprobe({"shuffle", "1", "off", "light", "strong:100"});
  EXPECT_EQ(three.status, 0);
  EXPECT_EQ(three.out, "{\"modes\":[\"strong:100\",\"light\",\"off\"],\"state\":1152992998833853505}\n");
  // A single mode leaves nothing to reorder, and the state comes back as the seed, 42.
  auto one = coreprobe({"shuffle", "42", "light"});
  EXPECT_EQ(one.out, "{\"modes\":[\"light\"],\"state\":42}\n");
  EXPECT_EQ(coreprobe({"shuffle", "0", "off"}).status, 2);
  EXPECT_EQ(coreprobe({"shuffle", "x1", "off"}).status, 2);
}

// The suppressors this build lacks, as the View lists them.
std::string ns_unavailable_json() {
  std::string out = "[";
  for (auto [name, kind] :
       {std::pair{"light", audio::NsMode::Kind::Light}, std::pair{"strong", audio::NsMode::Kind::Strong}}) {
    // A value here is the reason the suppressor cannot be used; an empty result means it is
    // available and gets no entry.
    if (auto why = audio::ns::missing_models(kind)) {
      // The text already holds the opening bracket, so a size above 1 means an entry came before
      // and a comma is due. With nothing missing the result is [].
      if (out.size() > 1) out += ",";
      out += std::string(R"({"mode":")") + name + R"(","reason":")" + *why + R"("})";
    }
  }
  return out + "]";
}

TEST(Coreprobe, InitialView) {
  // The whole View is compared byte for byte, so a new member, a moved one or a changed default or
  // version must be entered here too. The pieces break at a fixed width, even inside words, and
  // mean nothing singly.
  std::string expected =
      R"({"version":"0.14.1","screen":"connect","conn":{"kind":"idle","attempt":null,"retryInSecs":null},"sta)"
      R"(le":false,"autoConnecting":false,"error":null,"me":null,"server":"","name":"","token")"
      R"(:"","serverName":"","invite":null,"avatar":0,"avatarPhoto":"","photos":false,"photoBusy":false,"phot)"
      R"(oError":null,"channels":[],"users":[],"mePerson":null,"people":[],"channel":null,"muted":false,"deaf)"
      R"(ened":false,"pttHeld":false,"sending":false,"transmit":"open","vadThresholdDb":-45.0,"vadMinDb":-70.)"
      R"(0,"vadMaxDb":-10.0,"ns":"light","attenDb":100.0,"attenMinDb":6.0,"attenMaxDb":100.0,"maxGain":2.0,"i)"
      R"(nputDevice":null,"outputDevice":null,"inputs":[],"outputs":[],"chat":[],"openText":null,"typing":[],)"
      R"("chatTarget":null,"chatSeq":0,"chatEpoch":0,"chatReady":true,"callChatUnseen":0,"chatDivider":null,")"
      R"(chatMore":false,"chatLoadingOlder":false,"chatNewer":false,"chatLoadingNewer":false,"chatReplying":n)"
      R"(ull,"chatEditing":null,"chatJump":{"seq":0,"id":0},"chatJumpMissed":0,"search":null,"pins":null,"cha)"
      R"(tMaxChars":2000,"uploads":[],"downloads":[],"fileMaxBytes":26214400,"filesPerMessage":5,"previewMaxB)"
      R"(ytes":8388608,"stats":null,"mic":"closed","test":{"phase":"idle","recordSecs":10,"progress":0.0,"lev)"
      R"(elDb":-100.0,"labels":[],"best":null,"robotic":[],"playing":null,"modes":[],"winner":null,"saved":nu)"
      R"(ll,"error":null},"share":{"state":"off","fps":null,"error":null},"watching":null,"watchError":null,")"
      R"(camera":{"state":"off","device":null,"quality":null,"error":null,"cameras":null,"permission":null},")"
      R"(menuBar":true,"miniWindow":false,"echoCancellation":true,"micTest":false,"micTestHear":false,"native)"
      R"(Video":true,"nativeVideoSupported":true,"sounds":true,"soundVolume":0.6,"notifications":{"desktop":t)"
      R"(rue,"showText":true,"dockBadge":true,"paused":false,"pausedUntil":null},"pttKey":null,"pttKeyActive")"
      R"(:false,"pttKeyError":null})"
      "\n";
  // Members whose place falls across the lines above.
  expected.insert(expected.find(R"("error":null,)") + 13, R"("settingsKept":null,)");
  // The added 19 is the length of the text searched for, as 13 is above, so the member lands right
  // behind it. This list is worked out at run time because it depends on which models the build
  // has.
  expected.insert(expected.find(R"("attenMaxDb":100.0,)") + 19, R"("nsUnavailable":)" + ns_unavailable_json() + ",");
  EXPECT_EQ(coreprobe({"initial-view"}).out, expected);
}

TEST(Coreprobe, ReadActionAndRoute) {
  EXPECT_EQ(coreprobe({"read-action", R"({"type":"join","channelId":7})"}).out, "OK [\"join\",7]\n");
  // With --args the action sits inside the arguments of a command, and the error names both. Only
  // the start and the end of the list of variants are compared, so names between them may change.
  const std::string unknown = coreprobe({"read-action", "--args", R"({"action":{"type":"nope"}})"}).out;
  EXPECT_TRUE(
      unknown.starts_with("ERR invalid args `action` for command `dispatch`: unknown variant `nope`, "
                          "expected one of `connect`, `disconnect`, "))
      << unknown;
  EXPECT_TRUE(unknown.ends_with(", `setMiniWindow`, `setNativeVideo`, `dismissSettingsNotice`\n")) << unknown;
  EXPECT_EQ(coreprobe({"read-action", "{"}).out, "ERR EOF while parsing an object at line 1 column 1\n");
  // The line itself can be read, so the answer is OK; the mode with a capital letter is turned
  // down one step later, as an Invalid route.
  EXPECT_EQ(coreprobe({"route", R"(["setTransmit","Open"])"}).out, "OK [\"Invalid\",\"transmit mode \\\"Open\\\"\"]\n");

  // Without an argument, each line of standard input.
  const fs::path dir = fs::temp_directory_path() / ("coreprobe-actions-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "in.txt") << "[\"toggleMute\"]\n[\"setAtten\",3]\n[]\n";
  // The command is put together here because coreprobe() has no way to supply standard input.
  const char* bin = std::getenv("DOVRIN_BINARY_DIR");
  const std::string command = quote((fs::path(bin ? bin : "build") / "tools/coreprobe/coreprobe").string()) +
                              " route < " + quote((dir / "in.txt").string());
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[512];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  // The status stays 0 although the last line fails: with several lines, errors are reported in
  // the output alone.
  EXPECT_EQ(::pclose(pipe), 0);
  // The attenuation of 3 is raised to 6.0, the attenMinDb of the initial View. The empty array has
  // no first element to serve as the type.
  EXPECT_EQ(out, "OK [\"ToggleMute\"]\nOK [\"Event\",[\"SetAtten\",6.0]]\nERR missing field `type`\n");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace dovrin::appcore
