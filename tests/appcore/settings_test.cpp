/*
 * Pins down how settings become JSON text, how that text is read back, and what happens on disk
 * when either step fails. Most tests put chosen bytes into a file in a throwaway folder, load it,
 * and compare the result with a known Settings value, while a CaptureSink collects what was
 * logged. Saving is judged from outside, by file contents, permission bits and leftover
 * temporaries. The SettingsFile tests depend on order: load decides whether the file is unusable
 * and under which name it will be kept, and the next save moves it there before writing.
 */
#include "appcore/settings.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <functional>
#include <memory>
#include <fstream>
#include <sstream>

#include "runtime/log.h"

namespace dovrin::appcore {
namespace {

namespace fs = std::filesystem;

// The exact bytes of a default save: fixed key order, two-space indent, no final newline. The save
// tests compare against it too, so a new key or a changed default has to be entered here, and a
// new key also alters the count of 25 in AcceptedFiles.
constexpr std::string_view kDefaultFile =
    "{\n"
    "  \"server\": \"\",\n"
    "  \"name\": \"\",\n"
    "  \"token\": \"\",\n"
    "  \"avatar\": 0,\n"
    "  \"input_device\": null,\n"
    "  \"output_device\": null,\n"
    "  \"ns\": \"light\",\n"
    "  \"atten_db\": 100.0,\n"
    "  \"ptt_mode\": false,\n"
    "  \"voice_activity\": false,\n"
    "  \"vad_threshold_db\": -45.0,\n"
    "  \"user_volumes\": {},\n"
    "  \"muted_users\": [],\n"
    "  \"menu_bar\": true,\n"
    "  \"mini_window\": false,\n"
    "  \"echo_cancellation\": true,\n"
    "  \"native_video\": true,\n"
    "  \"sounds\": true,\n"
    "  \"sound_volume\": 0.6,\n"
    "  \"auto_connect\": true,\n"
    "  \"desktop_notifications\": true,\n"
    "  \"notification_text\": true,\n"
    "  \"dock_badge\": true,\n"
    "  \"notify_pause\": \"off\",\n"
    "  \"ptt_key\": null\n"
    "}";

// Gives each test a folder of its own, so fixed names such as settings.json cannot clash between
// tests or between parallel runs.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable string
    // and not a literal.
    std::string pattern = (fs::temp_directory_path() / "dovrin-settings-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    // The error_code overload does not throw. An exception leaving a destructor would end the
    // whole test program, so a failed cleanup is ignored.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Binary mode and a string_view keep the bytes as given, which the invalid UTF-8 and byte-order
// mark cases need. The parent folder must exist already, since a failed open is not reported.
void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

unsigned mode_of(const fs::path& path) {
  // Zeroed first, so that a failed stat gives mode 0, which matches none of the expected modes.
  struct stat st {};
  ::stat(path.c_str(), &st);
  // The mask drops the file type but keeps the setuid, setgid and sticky bits, so an unexpected
  // special bit fails a comparison with 0600 or 0700.
  return st.st_mode & 07777;
}

// Comparing bytes instead of parsed values also fixes key order and spacing.
TEST(SettingsLayout, DefaultsByteForByte) { EXPECT_EQ(Settings{}.to_json(), kDefaultFile); }

TEST(SettingsLayout, CollectionsPauseAndEscapes) {
  Settings s;
  s.name = "Zoë \"Z\"";
  // The outer spaces survive both writing and parsing, so the token is not trimmed. The tab inside
  // is written as \t.
  s.token = " tab\there ";
  s.avatar = 255;
  s.input_device = "USB\\Mic";
  s.ns = NsKind::Strong;
  s.atten_db = 6.5f;
  s.vad_threshold_db = -70.0f;
  s.user_volumes = {{"bob", 1.5f}, {"Alice", 0.25f}, {"\xC3\xA9mile", 2.0f}};
  s.muted_users = {"zed", "Amy", "\x01"};
  s.sound_volume = 0.1f;
  // A timed pause is written as an object with one member, while off and manual are plain strings.
  // The check after the round trip covers the manual form.
  s.notify_pause = Pause::until(1700000000);
  s.ptt_key = "Ctrl+Space";
  const std::string expected =
      "{\n"
      "  \"server\": \"\",\n"
      "  \"name\": \"Zo\xC3\xAB \\\"Z\\\"\",\n"
      "  \"token\": \" tab\\there \",\n"
      "  \"avatar\": 255,\n"
      "  \"input_device\": \"USB\\\\Mic\",\n"
      "  \"output_device\": null,\n"
      "  \"ns\": \"strong\",\n"
      "  \"atten_db\": 6.5,\n"
      "  \"ptt_mode\": false,\n"
      "  \"voice_activity\": false,\n"
      "  \"vad_threshold_db\": -70.0,\n"
      "  \"user_volumes\": {\n"
      "    \"Alice\": 0.25,\n"
      "    \"bob\": 1.5,\n"
      "    \"\xC3\xA9mile\": 2.0\n"
      "  },\n"
      "  \"muted_users\": [\n"
      "    \"\\u0001\",\n"
      "    \"Amy\",\n"
      "    \"zed\"\n"
      "  ],\n"
      "  \"menu_bar\": true,\n"
      "  \"mini_window\": false,\n"
      "  \"echo_cancellation\": true,\n"
      "  \"native_video\": true,\n"
      "  \"sounds\": true,\n"
      "  \"sound_volume\": 0.1,\n"
      "  \"auto_connect\": true,\n"
      "  \"desktop_notifications\": true,\n"
      "  \"notification_text\": true,\n"
      "  \"dock_badge\": true,\n"
      "  \"notify_pause\": {\n"
      "    \"until\": 1700000000\n"
      "  },\n"
      "  \"ptt_key\": \"Ctrl+Space\"\n"
      "}";
  EXPECT_EQ(s.to_json(), expected);
  auto back = settings::parse(expected);
  ASSERT_TRUE(back) << back.error();
  // Comparing the whole struct catches a key that is written but not read back, as long as its
  // value differs from the default.
  EXPECT_EQ(*back, s);

  s.notify_pause = Pause::manual();
  EXPECT_NE(s.to_json().find("\"notify_pause\": \"manual\",\n"), std::string::npos);
}

// A float is written with the fewest digits that read back as the same float, and a whole number
// keeps ".0".
TEST(SettingsLayout, FloatsAreShortestForm) {
  struct Case {
    float value;
    std::string_view text;
  };
  // One third needs eight digits, 0.33333334, to come back as the same float. 16777216 is 2 to the
  // power 24 and is written out in full, without an exponent.
  for (const Case& c : {Case{0.6f, "0.6"}, Case{100.0f, "100.0"}, Case{-45.0f, "-45.0"}, Case{0.0f, "0.0"},
                        Case{1.0f / 3.0f, "0.33333334"}, Case{16777216.0f, "16777216.0"}}) {
    Settings s;
    s.atten_db = c.value;
    const std::string json = s.to_json();
    // The comma and newline belong to the search, so that a longer number such as 0.60000002
    // cannot pass for 0.6.
    EXPECT_NE(json.find("\"atten_db\": " + std::string(c.text) + ",\n"), std::string::npos) << c.text;
    auto back = settings::parse(json);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->atten_db, c.value);
  }
  // A value that JSON cannot hold is written as the key's default rather than making the file unreadable.
  Settings s;
  s.sound_volume = std::nanf("");
  s.atten_db = INFINITY;
  auto back = settings::parse(s.to_json());
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->sound_volume, 0.6f);
  EXPECT_EQ(back->atten_db, 100.0f);
}

// One unusable document. error_part is a fragment that must occur somewhere in the logged message,
// so a case can check the reason without repeating the full text.
struct CorruptCase {
  const char* what;
  std::string text;
  std::string_view error_part;
};

// One bad key discards the whole document. Several cases carry a valid name "ann" beside the
// fault, and the result must still equal Settings{}, so that name is lost as well.
TEST(SettingsLoad, CorruptFilesFallBackWhole) {
  const std::vector<CorruptCase> cases = {
      {"empty file", "", "EOF while parsing a value at line 1 column 0"},
      {"only a string", "\"hello\"", "expected struct Settings at line 1"},
      {"only a number", "42", "expected struct Settings"},
      {"truncated object", "{\"name\": \"ann\", \"sounds\": tr", "at line 1"},
      {"capital ns", "{\"name\": \"ann\", \"ns\": \"Strong\"}", "unknown variant `Strong`"},
      {"avatar 256", "{\"name\": \"ann\", \"avatar\": 256}", "invalid value: integer `256`, expected u8"},
      {"avatar -1", "{\"name\": \"ann\", \"avatar\": -1}", "invalid value: integer `-1`, expected u8"},
      {"avatar fraction", "{\"avatar\": 1.5}", "invalid type: floating point `1.5`, expected u8"},
      {"null name", "{\"name\": null}", "invalid type: null, expected a string"},
      {"flag as string", "{\"name\": \"ann\",\n  \"sounds\": \"true\"}", "expected a boolean at line 2 column 12"},
      {"key twice", "{\"name\": \"ann\", \"name\": \"ann\"}", "duplicate field `name`"},
      {"null flag", "{\"sounds\": null}", "expected a boolean"},
      {"bare until", "{\"notify_pause\": \"until\"}", "Pause::Until"},
      {"negative until", "{\"notify_pause\": {\"until\": -5}}", "invalid value: integer `-5`, expected u64"},
      {"until with extra member", "{\"notify_pause\": {\"until\": 5, \"x\": 1}}", "map with a single key"},
      {"volume as string", "{\"user_volumes\": {\"bob\": \"1\"}}", "expected f32"},
      {"muted user number", "{\"muted_users\": [\"a\", 3]}", "expected a string"},
      {"trailing garbage", "{\"name\": \"ann\"} x", "trailing characters"},
      {"trailing comma", "{\"name\": \"ann\",}", "at line 1"},
      {"array document", "[]", "expected struct Settings"},
      {"float for text", "{\"server\": 1}", "invalid type: integer `1`, expected a string"},
      {"only a byte-order mark", "\xEF\xBB\xBF", "EOF while parsing a value at line 1"},
      {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF{}", "at line 1"},
      {"byte-order mark after a blank", " \xEF\xBB\xBF{}", "at line 1"},
  };
  TempDir dir;
  const fs::path path = dir.path() / "settings.json";
  for (const auto& c : cases) {
    write_file(path, c.text);
    // A new sink for each case, alive during the load, so that the count of one below covers this
    // case alone.
    log::CaptureSink capture;
    const Settings loaded = Settings::load(path);
    EXPECT_EQ(loaded, Settings{}) << c.what;
    auto records = capture.records();
    // ASSERT rather than EXPECT, because the lines below index records[0] and an empty list would
    // be read out of bounds.
    ASSERT_EQ(records.size(), 1u) << c.what;
    EXPECT_EQ(records[0].level, log::Level::Warn);
    EXPECT_EQ(records[0].target, "appcore::settings");
    // This prefix marks text that was read but not accepted. Files that cannot be read as text get
    // a different one, checked in MissingFileIsSilentAndUnreadableWarns.
    EXPECT_TRUE(records[0].message.starts_with("settings file is corrupt, using defaults: ")) << records[0].message;
    EXPECT_NE(records[0].message.find(c.error_part), std::string::npos) << c.what << ": " << records[0].message;
    EXPECT_EQ(records[0].field("path"), path.string());
  }
}

TEST(SettingsLoad, AcceptedFiles) {
  TempDir dir;
  const fs::path path = dir.path() / "settings.json";
  // Everything here is odd but allowed: blanks around the document, unknown keys with nested
  // values, null for optional keys, whole numbers and exponents where a float is expected, a
  // repeated muted name and gains out of range.
  write_file(path,
             " {\"name\": \"ann\", \"input_device\": null, \"ptt_key\": null, \"frontTheme\": {\"deep\": [1, {\"x\": "
             "null}]},\n \"avatar\": 7, \"atten_db\": 50, \"vad_threshold_db\": -1e1, \"sound_volume\": 3,\n"
             " \"user_volumes\": {\"hi\": 5, \"lo\": -1, \"one\": 1, \"mid\": 0.5}, \"muted_users\": [\"b\", \"a\", "
             "\"b\"],\n \"notify_pause\": {\"until\": 0}, \"unknown\": \"x\"}\n\n");
  log::CaptureSink capture;
  const Settings s = Settings::load(path);
  EXPECT_TRUE(capture.records().empty());
  EXPECT_EQ(s.name, "ann");
  EXPECT_EQ(s.server, "");  // missing keys take their defaults
  EXPECT_EQ(s.avatar, 7);
  EXPECT_EQ(s.input_device, std::nullopt);
  EXPECT_EQ(s.atten_db, 50.0f);
  EXPECT_EQ(s.vad_threshold_db, -10.0f);
  EXPECT_EQ(s.sound_volume, 3.0f);  // kept as read
  EXPECT_EQ(s.cue_volume(), 1.0f);  // clamped where used
  // Per-user gains are limited to 0 to 2 while loading, so 5 becomes 2 and -1 becomes 0.
  // sound_volume is treated differently and keeps its 3.
  EXPECT_EQ(s.user_volumes, (std::map<std::string, float>{{"hi", 2.0f}, {"lo", 0.0f}, {"mid", 0.5f}, {"one", 1.0f}}));
  EXPECT_EQ(s.muted_users, (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(s.notify_pause, Pause::until(0));
  // The end of a pause is exclusive, so a pause until 0 is already over at second 0.
  EXPECT_FALSE(s.notify_pause.paused(0));

  // The next save writes exactly the 25 keys: the unknown ones are gone.
  ASSERT_TRUE(s.save(path));
  const std::string saved = read_file(path);
  EXPECT_EQ(saved.find("frontTheme"), std::string::npos);
  std::size_t keys = 0;
  // A top-level key follows a newline and exactly two spaces. Nested entries are indented by four,
  // so the four volumes, the two muted names and the "until" member do not match, and closing
  // brackets have no quote after the indent.
  for (std::size_t at = saved.find("\n  \""); at != std::string::npos; at = saved.find("\n  \"", at + 1)) ++keys;
  EXPECT_EQ(keys, 25u);
}

// What some editors write: a UTF-8 byte-order mark before the document.
TEST(SettingsLoad, LeadingByteOrderMarkIsSkipped) {
  TempDir dir;
  const fs::path path = dir.path() / "settings.json";
  Settings s;
  // Both values differ from the defaults, so a quiet fall back to Settings{} would fail the
  // comparison below.
  s.server = "chat.example:7000";
  s.token = "secret";
  write_file(path, "\xEF\xBB\xBF" + s.to_json());
  log::CaptureSink capture;
  const LoadedSettings loaded = settings::load_checked(path);
  EXPECT_FALSE(loaded.refused);
  EXPECT_EQ(loaded.settings, s);
  EXPECT_TRUE(capture.records().empty());
}

TEST(SettingsLoad, MissingFileIsSilentAndUnreadableWarns) {
  TempDir dir;
  {
    log::CaptureSink capture;
    // No file is the normal state of a first start, so it gives defaults without a warning.
    EXPECT_EQ(Settings::load(dir.path() / "settings.json"), Settings{});
    EXPECT_TRUE(capture.records().empty());
  }
  struct Case {
    const char* what;
    // Creates the bad input and returns its path. It is called inside the loop, before the sink
    // exists, so the sink sees the load and not the preparation.
    std::function<fs::path()> make;
    std::string_view error_part;
  };
  const std::vector<Case> cases = {
      {"a directory",
       [&] {
         fs::create_directories(dir.path() / "d.json");
         return dir.path() / "d.json";
       },
       "Is a directory"},
      {"not UTF-8",
       [&] {
         // The byte 0xFF cannot occur in UTF-8. The JSON around it is well formed, so the encoding
         // is the sole reason for the refusal, and it is reported as a read failure, not as
         // corruption.
         write_file(dir.path() / "bad.json", "{\"name\": \"\xff\"}");
         return dir.path() / "bad.json";
       },
       "valid UTF-8"},
  };
  for (const auto& c : cases) {
    const fs::path path = c.make();
    log::CaptureSink capture;
    EXPECT_EQ(Settings::load(path), Settings{}) << c.what;
    auto all = capture.records();
    ASSERT_EQ(all.size(), 1u) << c.what;
    EXPECT_TRUE(all[0].message.starts_with("can't read settings, using defaults: ")) << all[0].message;
    EXPECT_NE(all[0].message.find(c.error_part), std::string::npos) << all[0].message;
    EXPECT_EQ(all[0].field("path"), path.string());
  }
}

TEST(SettingsSave, CreatesFolderPrivateFileAndNoTemporary) {
  TempDir dir;
  // Neither "a" nor "b" exists yet, so the save has to make two levels.
  const fs::path path = dir.path() / "a" / "b" / "settings.json";
  Settings s;
  s.name = "ann";
  ASSERT_TRUE(s.save(path));
  EXPECT_EQ(read_file(path), s.to_json());
  // The file holds the token as plain text, and 0600 lets the owner alone read and write it.
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(dir.path() / "a"), 0700u);  // every level made, as private as the file
  EXPECT_EQ(mode_of(dir.path() / "a" / "b"), 0700u);
  // The temporary sits beside the target with .tmp in place of .json. Being in the same folder
  // keeps both on one file system, which a rename needs.
  EXPECT_FALSE(fs::exists(dir.path() / "a" / "b" / "settings.tmp"));
  EXPECT_EQ(Settings::load(path), s);
}

// Opening an existing file does not apply the mode passed for creation, so a temporary left with
// 0644 would hand its wide mode to the target unless it is narrowed or made anew.
TEST(SettingsSave, StaleWideTemporaryIsNarrowedAndReplaced) {
  TempDir dir;
  const fs::path path = dir.path() / "settings.json";
  const fs::path tmp = dir.path() / "settings.tmp";
  // Longer than the default document, so a save that reused the file without emptying it would
  // leave dots after the closing brace and fail the byte comparison.
  write_file(tmp,
             "left over from a crash, longer than anything we write ........................................"
             "..........................................................................................."
             "..........................................................................................."
             "..........................................................................................."
             "..........................................................................................."
             "..........................................................................................."
             "..........................................................................................."
             "...........................................................................................");
  ::chmod(tmp.c_str(), 0644);
  ASSERT_TRUE(Settings{}.save(path));
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_FALSE(fs::exists(tmp));
  EXPECT_EQ(read_file(path), kDefaultFile);
}

// Caps the size of any file this process writes (a write past it fails with EFBIG instead of raising
// SIGXFSZ), standing in for a full disk; the old limit and signal disposition come back at the end.
class FileSizeCap {
 public:
  // The signal is ignored before the limit drops, because the default action of SIGXFSZ ends the
  // process.
  explicit FileSizeCap(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    old_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit capped = old_;
    // Lowering the soft limit alone leaves the hard limit in place, so the destructor can raise it
    // again without special rights.
    capped.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &capped);
  }
  // Undone in reverse: the limit is lifted first, so no write can meet the cap with the old signal
  // handling back in force.
  ~FileSizeCap() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_signal_);
  }
  // A copy would restore the limit and the signal a second time, perhaps in the middle of another
  // cap.
  FileSizeCap(const FileSizeCap&) = delete;
  FileSizeCap& operator=(const FileSizeCap&) = delete;

 private:
  struct rlimit old_ {};
  void (*old_signal_)(int) = SIG_DFL;
};

TEST(SettingsSave, AFailedSaveLeavesTheTargetAndNoTemporary) {
  // arrange puts something in the target's place before the save. during returns an object that
  // lives for the save alone, or null when nothing has to be held.
  struct Case {
    const char* name;
    std::function<void(const fs::path& target)> arrange;
    std::function<std::unique_ptr<FileSizeCap>()> during;
  };
  // The default document is far longer than 16 bytes, so the write is cut off partway. In the
  // second case the write can finish and the failure comes at the rename.
  const std::vector<Case> cases = {
      {"the disk fills during the write", [](const fs::path& target) { write_file(target, "old"); },
       [] { return std::make_unique<FileSizeCap>(16); }},
      // A non-empty folder in the target's place makes the rename fail.
      {"the target is a folder", [](const fs::path& target) { fs::create_directories(target / "inside"); },
       [] { return nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path path = dir.path() / "settings.json";
    c.arrange(path);
    // Noted before the save, so the checks afterwards know which kind of target has to have
    // survived.
    const bool was_folder = fs::is_directory(path);
    std::expected<void, std::error_code> saved;
    {
      // The inner block ends the cap before any check runs, since the limit applies to the whole
      // process and would also hit files the test framework writes.
      const auto cap = c.during();
      saved = Settings{}.save(path);
    }
    // A failed save is reported through the returned error_code, which the caller has to look at.
    ASSERT_FALSE(saved);
    EXPECT_FALSE(saved.error().message().empty());
    if (was_folder) {
      EXPECT_TRUE(fs::is_directory(path / "inside"));
    } else {
      EXPECT_EQ(read_file(path), "old");
    }
    EXPECT_FALSE(fs::exists(dir.path() / "settings.tmp"));
  }
}

// Only the folders the save makes are private: one of the user's own keeps its mode.
TEST(SettingsSave, ExistingFoldersKeepTheirMode) {
  TempDir dir;
  // The process umask can narrow the mode of a new folder, so the chmod that follows sets 0755
  // explicitly.
  fs::create_directories(dir.path() / "home");
  ::chmod((dir.path() / "home").c_str(), 0755);
  ASSERT_TRUE(Settings{}.save(dir.path() / "home" / "dovrin" / "settings.json"));
  EXPECT_EQ(mode_of(dir.path() / "home"), 0755u);
  EXPECT_EQ(mode_of(dir.path() / "home" / "dovrin"), 0700u);
  // This time no folder has to be made, and saving straight into the existing one must not change
  // its mode either.
  ASSERT_TRUE(Settings{}.save(dir.path() / "home" / "settings.json"));
  EXPECT_EQ(mode_of(dir.path() / "home"), 0755u);
}

TEST(SettingsSave, FolderThatCannotBeMadeIsAnError) {
  TempDir dir;
  // A plain file stands where the save needs a folder, so creating the parent cannot succeed,
  // whatever rights the process has.
  write_file(dir.path() / "file", "x");
  auto saved = Settings{}.save(dir.path() / "file" / "settings.json");
  ASSERT_FALSE(saved);
}

TEST(SettingsFileTest, RefusedFileIsKeptAsideOnceBeforeTheFirstSave) {
  TempDir dir;
  const fs::path path = dir.path() / "settings.json";
  // The comma before the closing brace is the fault. The name and token are readable to a person,
  // which is why the bytes are compared unchanged after the save.
  const std::string hand_edited = "{\"name\": \"ann\", \"token\": \"secret\",}";
  write_file(path, hand_edited);

  SettingsFile file(path);
  Settings s = file.load();
  // The name is already settled by load, although the move waits for the first save. ASSERT guards
  // the dereferences of kept_path below.
  ASSERT_EQ(file.kept_path(), dir.path() / "settings.json.corrupt");
  EXPECT_EQ(s, Settings{});
  EXPECT_EQ(read_file(path), hand_edited);  // loading changes nothing on disk

  s.name = "bob";
  // Opened after the load, so the corruption warning from loading is not in it. It stays open for
  // both saves, which lets the last line prove that the move was logged once.
  log::CaptureSink capture;
  ASSERT_TRUE(file.save(s));
  EXPECT_EQ(read_file(*file.kept_path()), hand_edited);
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(Settings::load(path), s);
  auto kept = capture.with_message("kept the unusable settings file aside");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].field("kept"), file.kept_path()->string());

  // Later saves leave the kept file alone.
  s.name = "carol";
  ASSERT_TRUE(file.save(s));
  EXPECT_EQ(read_file(*file.kept_path()), hand_edited);
  EXPECT_EQ(Settings::load(path).name, "carol");
  EXPECT_EQ(capture.with_message("kept the unusable settings file aside").size(), 1u);
}

TEST(SettingsFileTest, GoodOrMissingFilesAreNotKeptAside) {
  TempDir dir;
  const fs::path path = dir.path() / "settings.json";
  SettingsFile missing(path);
  missing.load();
  ASSERT_TRUE(missing.save(Settings{}));
  // The second object loads what the first one just saved, so one path serves first as a missing
  // file and then as a good one.
  SettingsFile good(path);
  good.load();
  ASSERT_TRUE(good.save(Settings{}));
  EXPECT_EQ(good.kept_path(), std::nullopt);
  EXPECT_FALSE(fs::exists(dir.path() / "settings.json.corrupt"));
}

// Each damaged file is kept under a name of its own, never over an earlier one, and only the newest
// few stay.
TEST(SettingsFileTest, EachRefusedFileIsKeptUnderItsOwnName) {
  TempDir dir;
  const fs::path path = dir.path() / "settings.json";
  // Builds the full path from the part that follows settings.json.
  const auto kept = [&](std::string_view suffix) { return dir.path() / ("settings.json" + std::string(suffix)); };
  write_file(kept(".corrupt.x"), "not one of ours");  // names that are not kept files are left alone
  // A number with a leading zero is not a form the naming produces, so this file must not count as
  // a kept one, neither for choosing the next number nor for cleaning up.
  write_file(kept(".corrupt.02"), "not one of ours either");
  // The first kept file has no number and the next ones count from 2.
  const std::vector<std::pair<std::string, std::string>> starts = {
      {"{\"token\": \"first\",}", ".corrupt"},
      {"{\"token\": \"second\",}", ".corrupt.2"},
      {"{\"token\": \"third\",}", ".corrupt.3"},
      {"{\"token\": \"fourth\",}", ".corrupt.4"},
  };
  for (const auto& [damaged, name] : starts) {
    write_file(path, damaged);
    // A new object each round, like a new start of the program, so the next name has to come from
    // what lies in the folder and not from memory.
    SettingsFile file(path);
    file.load();
    EXPECT_EQ(file.kept_path(), kept(name)) << damaged;
    ASSERT_TRUE(file.save(Settings{}));
    EXPECT_EQ(read_file(kept(name)), damaged);
  }
  // The fourth put the oldest away; the others are as they were kept.
  EXPECT_FALSE(fs::exists(kept(".corrupt")));
  // Three kept files remain: 2, 3 and 4, the last one checked within the loop.
  EXPECT_EQ(read_file(kept(".corrupt.2")), starts[1].first);
  EXPECT_EQ(read_file(kept(".corrupt.3")), starts[2].first);
  EXPECT_EQ(read_file(kept(".corrupt.x")), "not one of ours");
  EXPECT_EQ(read_file(kept(".corrupt.02")), "not one of ours either");

  // The name given at load is never taken over: the save fails and writes nothing until it is free.
  write_file(path, "not json");
  SettingsFile file(path);
  file.load();
  // The plain .corrupt name is free again, yet the next name is 5. Counting on from the highest
  // number keeps the order of the names equal to the order of age.
  ASSERT_EQ(file.kept_path(), kept(".corrupt.5"));
  write_file(kept(".corrupt.5"), "someone else's");
  EXPECT_FALSE(file.save(Settings{}));
  EXPECT_EQ(read_file(kept(".corrupt.5")), "someone else's");
  // Had the save gone on after the failed move, the damaged text would have been overwritten with
  // no copy left.
  EXPECT_EQ(read_file(path), "not json");
}

TEST(SettingsFileTest, KeepAsideFailureWritesNothingAndRetries) {
  TempDir dir;
  const fs::path path = dir.path() / "settings.json";
  write_file(path, "not json");
  SettingsFile file(path);
  file.load();
  // A folder with something in it cannot be replaced by renaming a file onto it.
  fs::create_directories(*file.kept_path() / "blocker");  // the rename onto it fails
  EXPECT_FALSE(file.save(Settings{}));
  EXPECT_EQ(read_file(path), "not json");

  fs::remove_all(*file.kept_path());
  // The same object tries again, so a failed move must leave it still knowing that the file has to
  // be put aside first.
  ASSERT_TRUE(file.save(Settings{}));
  EXPECT_EQ(read_file(*file.kept_path()), "not json");
  EXPECT_EQ(read_file(path), kDefaultFile);
}

TEST(PauseTest, CountsAsPaused) {
  EXPECT_FALSE(Pause::off().paused(100));
  EXPECT_TRUE(Pause::manual().paused(0));
  // A timed pause holds while now is less than its end: 99 is before 100, and 100 itself is not.
  EXPECT_TRUE(Pause::until(100).paused(99));
  EXPECT_FALSE(Pause::until(100).paused(100));
  EXPECT_FALSE(Pause::until(0).paused(0));
  // An hour before the epoch is -3600 seconds. It is clamped to 0, because a plain conversion to
  // an unsigned count would wrap to a huge number and every timed pause would look finished.
  const auto before_1970 = std::chrono::system_clock::time_point{} - std::chrono::hours(1);
  EXPECT_EQ(unix_seconds(before_1970), 0u);
  EXPECT_TRUE(Pause::until(1).paused_at(before_1970));
}

// Finite values are clamped to 0 to 1, so 3 gives 1 and -1 gives 0. NaN and infinity are replaced
// by the default 0.6, so infinity does not turn into full volume.
TEST(SettingsCueVolume, ClampsAndReplacesNonFinite) {
  struct Case {
    float stored, cue;
  };
  for (const Case& c :
       {Case{0.6f, 0.6f}, Case{3.0f, 1.0f}, Case{-1.0f, 0.0f}, Case{std::nanf(""), 0.6f}, Case{INFINITY, 0.6f}}) {
    Settings s;
    s.sound_volume = c.stored;
    EXPECT_EQ(s.cue_volume(), c.cue) << c.stored;
  }
}

}  // namespace
}  // namespace dovrin::appcore
