// Uploads, downloads and the avatar photo through the backend's jobs, against the test server.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "appcore/avatar/cache.h"
#include "runtime/log.h"
#include "tests/appcore/backend/fixture.h"

namespace dovrin::appcore::testing {
namespace {

// A small valid PNG header followed by filler: enough for the picture check.
Bytes png(std::uint8_t seed) {
  auto v = std::make_shared<std::vector<std::uint8_t>>(
      std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'});
  // The filler starts at `seed`, so `png(3)` and `png(4)` have different hashes.
  for (int i = 0; i < 200; ++i) v->push_back(static_cast<std::uint8_t>(seed + i));
  return v;
}

// Both helpers hand the backend a command and poll until its answer comes. They take the first
// matching event without comparing ids or keys, so run one transfer at a time. A backend must
// exist first, which `connected()` sees to.
class FilesTest : public BackendFixture {
 protected:
  // Uploads `bytes` as `name` and answers the new file id.
  std::uint64_t upload(const std::string& name, Bytes bytes, std::uint64_t key = 1) {
    backend_->run({Command::Upload{name, "application/octet-stream", bytes, key, 3}}, state_);
    auto events = poll_until([](const auto& e) { return has<Event::UploadDone>(e); });
    const auto done = all<Event::UploadDone>(events).front();
    // The ASSERT macros return without a value and so cannot be used in this function. A failed
    // upload is recorded here and the caller goes on with id 0.
    EXPECT_TRUE(done.outcome) << done.outcome.error();
    return done.outcome.value_or(0);
  }
  // Hands back the whole event and not just the path, so that tests can look at failures too.
  Event::DownloadDone download(std::uint64_t id) {
    backend_->run({Command::Download{id}}, state_);
    auto events = poll_until([](const auto& e) { return has<Event::DownloadDone>(e); });
    return all<Event::DownloadDone>(events).front();
  }
  // Sorted because a directory is listed in no particular order. Iterating throws if the folder is
  // missing, so a download or the test must have made it.
  std::vector<std::string> downloads_folder() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(root_ / "Downloads")) names.push_back(e.path().filename());
    std::ranges::sort(names);
    return names;
  }
};

TEST_F(FilesTest, UploadProgressComesInSteps) {
  auto& b = connected();
  const auto content = bytes_of(1'000'000);
  b.run({Command::Upload{"big.bin", "application/octet-stream", content, 9, 3}}, state_);
  auto events = poll_until([](const auto& e) { return has<Event::UploadDone>(e); });
  std::vector<std::uint64_t> steps;
  for (const auto& p : all<Event::UploadProgress>(events)) {
    EXPECT_EQ(p.key, 9u);
    steps.push_back(p.sent);
  }
  // Progress is told at each full 262'144 bytes. The fourth multiple, 1'048'576, lies beyond the
  // 1'000'000 bytes sent, so there are three steps and `UploadDone` alone tells the end.
  EXPECT_EQ(steps, (std::vector<std::uint64_t>{262'144, 524'288, 786'432}));
  EXPECT_TRUE(all<Event::UploadDone>(events).front().outcome);
}

TEST_F(FilesTest, DownloadsLandCleanedAndNeverOverwrite) {
  connected();
  const auto content = bytes_of(300'000, 7);
  // The name holds parent folders, a hidden folder and both kinds of slash. Whatever remains of it
  // must land directly in Downloads.
  const auto hostile = upload("../../.evil/..\\name.txt", content);
  // Nothing usable is left of a name made only of dots, so the download falls back to "file-" and
  // the id.
  const auto empty_name = upload("...", bytes_of(10));
  // 200 letters, three two-byte characters and the extension: 210 bytes but only 207 characters.
  // The limit checked below counts bytes.
  const auto long_name = upload(std::string(200, 'x') + "\xc3\xa9\xc3\xa9\xc3\xa9.txt", bytes_of(10));

  const auto first = download(hostile);
  ASSERT_TRUE(first.outcome) << first.outcome.error();
  const std::filesystem::path saved(*first.outcome);
  EXPECT_EQ(saved.parent_path(), root_ / "Downloads");
  std::ifstream in(saved, std::ios::binary);
  std::vector<std::uint8_t> back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(back, *content);

  // The same file again must get another name, with the first copy still in place.
  const auto second = download(hostile);
  ASSERT_TRUE(second.outcome);
  EXPECT_NE(*second.outcome, *first.outcome);
  EXPECT_TRUE(std::filesystem::exists(saved));

  const auto nameless = download(empty_name);
  ASSERT_TRUE(nameless.outcome);
  EXPECT_EQ(std::filesystem::path(*nameless.outcome).filename(), "file-" + std::to_string(empty_name));
  const auto long_one = download(long_name);
  ASSERT_TRUE(long_one.outcome);
  EXPECT_LE(std::filesystem::path(*long_one.outcome).filename().string().size(), 255u);
  for (const auto& name : downloads_folder()) {
    EXPECT_FALSE(name.ends_with(".part")) << name;
    EXPECT_EQ(name.find('/'), std::string::npos);
  }
}

TEST_F(FilesTest, ACutDownloadLeavesNoPartFile) {
  connected();
  const auto id = upload("cut.bin", bytes_of(400'000));
  // The stall is set after the upload, so that only the download of the 400'000 bytes meets it.
  server_->set_transfer_stall(100'000);
  // The stalled server says nothing more: the read time-out ends the download.
  backend_->run({Command::Download{id}}, state_);
  std::vector<Event> events;
  // The fixture's read time-out is 2 s, so 10 s leaves ample room for the download to give up by
  // itself.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!has<Event::DownloadDone>(events) && std::chrono::steady_clock::now() < until) {
    for (auto& e : backend_->poll().events) events.push_back(std::move(e));
    std::this_thread::sleep_for(5ms);
  }
  // Lifted before the assertion, which may leave the test early; the server is then back to normal
  // for `TearDown` either way.
  server_->set_transfer_stall(std::nullopt);
  ASSERT_TRUE(has<Event::DownloadDone>(events));
  EXPECT_FALSE(all<Event::DownloadDone>(events).front().outcome);
  // The folder has to exist for this check, so the download must have created it and then removed
  // its part file.
  EXPECT_TRUE(downloads_folder().empty());
}

// A disk that fills up during a download is the disk's failure, said with the system's text, not the
// network's. The part file's name leads to /dev/full, where every write fails for want of space.
TEST_F(FilesTest, AFullDiskDuringADownloadIsADiskError) {
  connected();
  // The part file's name contains the id, so the upload must come before the link can be laid.
  const auto id = upload("big.bin", bytes_of(300'000));
  std::filesystem::create_directories(root_ / "Downloads");
  // Opening the part file follows the link, and the first write that reaches the device fails.
  std::filesystem::create_symlink("/dev/full",
                                  root_ / "Downloads" / (".dovrin-download-" + std::to_string(id) + ".part"));
  const auto done = download(id);
  ASSERT_FALSE(done.outcome);
  EXPECT_EQ(done.outcome.error(), "No space left on device");
  // Cleaning up removes the link itself and leaves its target alone.
  EXPECT_TRUE(downloads_folder().empty());
}

// A part file another instance is writing (it holds the lock) is left alone: the download takes the
// next part name.
TEST_F(FilesTest, APartFileHeldElsewhereIsNotTouched) {
  connected();
  const auto content = bytes_of(1000, 3);
  const auto id = upload("a.bin", content);
  const auto theirs = root_ / "Downloads" / (".dovrin-download-" + std::to_string(id) + ".part");
  std::filesystem::create_directories(theirs.parent_path());
  std::ofstream(theirs) << "theirs";
  const int held = ::open(theirs.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // The lock belongs to this opening of the file, not to the process. The backend's own opening of
  // the same path therefore conflicts with it, just as if another program held it.
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const auto done = download(id);
  ::close(held);
  ASSERT_TRUE(done.outcome) << done.outcome.error();
  std::ifstream kept(theirs);
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "theirs");
  // The dot sorts before letters, so the foreign part file comes first. The part file that the
  // download used itself is gone.
  EXPECT_EQ(downloads_folder(), (std::vector<std::string>{theirs.filename().string(), "a.bin"}));
}

// The start-up sweep takes only this program's own part files, only unlocked ones, only old ones.
TEST(PartFileSweep, RemovesOnlyOwnStaleUnheldPartFiles) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("dovrin-sweep-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const auto now = fs::file_time_type::clock::now();
  // Exactly the age limit, not beyond it: the two entries that must go show that a file of just
  // this age already counts as stale.
  const auto old = now - backend::kStalePart;
  struct Entry {
    std::string name;
    bool is_old;
    bool stays;
  };
  // Only the first two meet every condition. A second number after a hyphen is a valid name, as in
  // "7-2", but a hyphen with nothing after it is not.
  const std::vector<Entry> entries = {
      {".dovrin-download-7.part", true, false},    {".dovrin-download-7-2.part", true, false},
      {".dovrin-download-8.part", false, true},  // written within the hour
      {".dovrin-download-9.part", true, true},   // held by a download (locked below)
      {".dovrin-download-x.part", true, true},   // not a name this program gives
      {".dovrin-download-7-.part", true, true},    {"dovrin-download-7.part", true, true},
      {".dovrin-download-7.part.txt", true, true}, {"report.part", true, true},
  };
  for (const auto& e : entries) {
    // The stream is a temporary and closes at the end of this statement. The date set next is
    // therefore not overwritten by a late write.
    std::ofstream(folder / e.name) << "partial";
    fs::last_write_time(folder / e.name, e.is_old ? old : now);
  }
  fs::create_directories(folder / ".dovrin-download-10.part");  // a folder is never ours
  fs::last_write_time(folder / ".dovrin-download-10.part", old);
  // The link has a fitting name and points to an old, unlocked, regular file. A sweep that looked
  // at the target instead of the link would take it.
  fs::create_symlink(folder / "report.part", folder / ".dovrin-download-11.part");
  // Opening for reading leaves the modification time alone, so this file stays old and only the
  // lock protects it.
  const int held = ::open((folder / ".dovrin-download-9.part").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  EXPECT_EQ(backend::sweep_part_files(folder, now), 2u);
  for (const auto& e : entries) EXPECT_EQ(fs::exists(folder / e.name), e.stays) << e.name;
  EXPECT_TRUE(fs::is_directory(folder / ".dovrin-download-10.part"));
  EXPECT_TRUE(fs::is_symlink(folder / ".dovrin-download-11.part"));
  ::close(held);
  // A folder that does not exist counts as nothing to sweep and is no error.
  EXPECT_EQ(backend::sweep_part_files(folder / "missing", now), 0u);
  fs::remove_all(folder);
}

TEST_F(FilesTest, DownloadWithoutASessionOrFolderFails) {
  auto s = setup();
  // Takes away the folder that `setup()` provides. No connection is made either, and one message
  // covers both cases.
  s.downloads_dir = std::optional<std::filesystem::path>{};
  auto& b = make(std::move(s));
  b.run({Command::Download{5}}, state_);
  // A single poll without waiting is enough: the refusal is already queued when `run` returns.
  const auto events = b.poll().events;
  ASSERT_EQ(all<Event::DownloadDone>(events).size(), 1u);
  EXPECT_EQ(all<Event::DownloadDone>(events)[0].outcome,
            std::unexpected(std::string("not connected, or no Downloads folder")));
}

TEST_F(FilesTest, AvatarPhotoIsSetCachedAndRemoved) {
  auto& b = connected();
  const auto photo = png(3);
  b.run({Command::SetAvatarPhoto{"image/png", photo}}, state_);
  auto events = poll_until([](const auto& e) { return has<Event::AvatarPhotoDone>(e); });
  const auto set = all<Event::AvatarPhotoDone>(events).front();
  ASSERT_TRUE(set.outcome) << set.outcome.error();
  // A successful upload answers with the photo's hash, which is also its key in the cache checked
  // next.
  EXPECT_EQ(*set.outcome, avatar::hash_of(*photo));
  const auto cached = avatar::cached(root_ / "cache" / "avatars", *set.outcome);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->bytes, *photo);

  b.run({Command::RemoveAvatarPhoto{}}, state_);
  // The list is replaced by the new events, so `front()` is the answer to the removal and not the
  // earlier one.
  events = poll_until([](const auto& e) { return has<Event::AvatarPhotoDone>(e); });
  EXPECT_EQ(all<Event::AvatarPhotoDone>(events).front().outcome, std::string());
}

TEST_F(FilesTest, AServerWithoutPhotosIsTooOld) {
  auto& b = connected();
  server_->set_photos_unknown(true);
  // Must be in place before the command runs, or the log record checked below would be missed.
  log::CaptureSink logs;
  b.run({Command::SetAvatarPhoto{"image/png", png(4)}}, state_);
  auto events = poll_until([](const auto& e) { return has<Event::AvatarPhotoDone>(e); });
  EXPECT_EQ(all<Event::AvatarPhotoDone>(events).front().outcome,
            std::unexpected(std::string("This server is too old for photos")));
  EXPECT_EQ(logs.records().size() >= 1, true);
  // A photo that the server refused must not get into the cache.
  EXPECT_FALSE(std::filesystem::exists(root_ / "cache" / "avatars"));
}

}  // namespace
}  // namespace dovrin::appcore::testing

namespace dovrin::appcore::testing {
namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // Without a value the variable is removed for the time being. The name is kept as a bare
  // pointer, so it has to outlive the object; the literals used here do.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied into a string at once, since the pointer from `getenv` may no longer hold after the
    // variable is changed.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // A variable that was not set before is removed again instead of being left empty.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(BackendFixture, RevealWithoutASessionBusOpensTheFolderWithOneArgument) {
  const auto bin = root_ / "bin";
  std::filesystem::create_directories(bin);
  const auto record = root_ / "opened";
  {
    // The inner block closes the script before it is started; Linux refuses to execute a file that
    // is still open for writing.
    std::ofstream script(bin / "xdg-open");
    // Writes each argument on a line of its own and appends, so a second argument or a second call
    // would show as an extra line.
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << record.string() << "'; done\n";
  }
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  ScopedEnv path("PATH", bin.string() + ":" + std::getenv("PATH"));
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  auto& b = make();
  // The space, the semicolon and the `$(...)` would each show if the path went through a shell: as
  // split arguments or as a file "pwned" in the working directory.
  const std::string file = (root_ / "Downloads" / "a b; $(touch pwned).txt").string();
  b.run({Command::Reveal{file}}, state_);
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  // The record appears as soon as the script opens it, before the text is in it. The pause lets
  // the text, and any further arguments, arrive.
  std::this_thread::sleep_for(50ms);
  std::ifstream in(record);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, (root_ / "Downloads").string() + "\n");
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

}  // namespace
}  // namespace dovrin::appcore::testing
