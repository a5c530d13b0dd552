// The avatar photo cache: hashes, request names, storing, eviction and fetching from the test server.

#include "appcore/avatar/cache.h"

#include <sodium.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/log.h"

namespace dovrin::appcore::avatar {
namespace {

// Writes the PNG signature and the start of the header chunk, then 64 bytes made of the four bytes
// of `seed`, lowest first, sixteen times over. Seed 1000 (0x3E8) gives E8 03 00 00 repeated, so
// different seeds give different pictures and different hashes.
std::vector<std::uint8_t> png(std::uint32_t seed) {
  std::vector<std::uint8_t> v{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (int i = 0; i < 64; ++i) v.push_back(static_cast<std::uint8_t>(seed >> (i % 4 * 8)));
  return v;
}

class CacheTest : public ::testing::Test {
 protected:
  // The process id and the test name keep tests that run at the same time apart. The folder is
  // only cleared here, not made: a test that writes files itself has to create it first.
  void SetUp() override {
    folder_ =
        std::filesystem::temp_directory_path() / ("dovrin-avatars-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
  }
  void TearDown() override {
    // Gives the owner full rights back before the removal, which needs them to list and unlink the
    // entries. This overload throws when the folder is missing, so a test must have created it by
    // now.
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    std::filesystem::remove_all(folder_);
  }
  std::filesystem::path folder_;
};

TEST(Hash, IsTheFirstHalfOfSha256InLowerHex) {
  const std::vector<std::uint8_t> bytes = {'a', 'b', 'c'};
  // SHA-256("abc") = ba7816bf 8f01cfea 414140de 5dae2223 b00361a3 ...
  EXPECT_EQ(hash_of(bytes), "ba7816bf8f01cfea414140de5dae2223");
  // A digest starting with a small byte keeps its leading zero.
  for (std::uint32_t i = 0;; ++i) {
    const std::vector<std::uint8_t> probe = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)};
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, probe.data(), probe.size());
    // Below 0x10 the first byte needs padding: 0x0a must be written "0a". Without the zero the
    // hash would have 31 digits.
    if (digest[0] < 0x10) {
      const auto h = hash_of(probe);
      EXPECT_EQ(h.size(), 32u);
      EXPECT_EQ(h[0], '0');
      break;
    }
  }
}

TEST(ParseName, AcceptsOnlyAPersonIdAndAValidHash) {
  const std::string hash(32, 'a');
  EXPECT_EQ(parse_name("42_" + hash), (std::pair<std::uint32_t, std::string>{42, hash}));
  // 4294967295 is the largest 32-bit id; the last name in the list below is one higher and must be
  // refused instead of wrapping to 0.
  EXPECT_EQ(parse_name("4294967295_" + hash)->first, 4294967295u);
  // Each name breaks one rule: an upper-case digit, 31 digits, 33 digits, no underscore, no id, a
  // minus sign, a plus sign, an id too large.
  for (const std::string& bad :
       {"42_" + std::string(31, 'a') + "A", "42_" + std::string(31, 'a'), "42_" + std::string(33, 'a'), "42" + hash,
        "_" + hash, "-42_" + hash, "+42_" + hash, "4294967296_" + hash}) {
    EXPECT_FALSE(parse_name(bad)) << bad;
  }
}

TEST_F(CacheTest, StoreChecksThePictureAndItsHash) {
  const auto photo = png(1);
  // These bytes fail both checks, as the hash belongs to the photo. The answer shows that the
  // picture check comes first.
  EXPECT_EQ(store(folder_, hash_of(photo), std::vector<std::uint8_t>{'t', 'e', 'x', 't'}),
            std::unexpected(std::string("not a photo")));
  EXPECT_EQ(store(folder_, hash_of(png(2)), photo), std::unexpected(std::string("the photo does not match its hash")));
  ASSERT_TRUE(store(folder_, hash_of(photo), photo));
  const auto got = cached(folder_, hash_of(photo));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->mime, "image/png");
  EXPECT_EQ(got->bytes, photo);
  EXPECT_FALSE(cached(folder_, std::string(32, '0')));
}

TEST_F(CacheTest, ConcurrentStoresOfOnePhotoLeaveItWhole) {
  const auto photo = png(9);
  const auto hash = hash_of(photo);
  std::vector<std::thread> writers;
  // The threads share the locals by reference, so all are joined before anything is read.
  for (int i = 0; i < 8; ++i) writers.emplace_back([&] { EXPECT_TRUE(store(folder_, hash, photo)); });
  for (auto& t : writers) t.join();
  EXPECT_EQ(cached(folder_, hash)->bytes, photo);
  // Only the finished photo may be there; any other entry would be a temporary file left by one of
  // the writers.
  for (const auto& e : std::filesystem::directory_iterator(folder_)) {
    EXPECT_EQ(e.path().filename(), hash);
  }
}

TEST_F(CacheTest, EvictionKeepsTheNewest200AndTouchesNothingElse) {
  std::filesystem::create_directories(folder_);
  const auto base = std::filesystem::file_time_type::clock::now() - std::chrono::hours(10);
  std::vector<std::string> hashes;
  // Photo `i` is dated `i` minutes after the base, so index order is age order. Writing the files
  // directly keeps `store` from evicting before the dates are set.
  for (std::uint32_t i = 0; i < 201; ++i) {
    const auto photo = png(1000 + i);
    const auto hash = hash_of(photo);
    std::ofstream(folder_ / hash, std::ios::binary).write(reinterpret_cast<const char*>(photo.data()), photo.size());
    std::filesystem::last_write_time(folder_ / hash, base + std::chrono::minutes(i));
    hashes.push_back(hash);
  }
  // Were these two counted as photos, four entries would have to go instead of two, and
  // `hashes[2]` would be lost as well.
  std::ofstream(folder_ / (std::string(32, 'b') + ".part")) << "x";
  std::ofstream(folder_ / "notes.txt") << "x";
  const auto newest = png(5000);
  // This makes 202 photos, two over the limit of 200, so the two oldest go: indexes 0 and 1.
  ASSERT_TRUE(store(folder_, hash_of(newest), newest));
  EXPECT_FALSE(std::filesystem::exists(folder_ / hashes[0]));
  EXPECT_FALSE(std::filesystem::exists(folder_ / hashes[1]));
  EXPECT_TRUE(std::filesystem::exists(folder_ / hashes[2]));
  EXPECT_TRUE(std::filesystem::exists(folder_ / hash_of(newest)));
  EXPECT_TRUE(std::filesystem::exists(folder_ / (std::string(32, 'b') + ".part")));
  EXPECT_TRUE(std::filesystem::exists(folder_ / "notes.txt"));
}

// A write that fails part-way (the file-size limit stands in for a full disk: it holds for root as well,
// where folder permissions would not) and a rename that fails (a folder where the photo goes) each
// leave no part file behind and name their cause.
TEST_F(CacheTest, AFailedWriteOrRenameLeavesNothingBehind) {
  // The child process starts the test binary anew and runs `SetUp` again. Its own process id gives
  // it a folder apart from the parent's.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::filesystem::create_directories(folder_);
  const auto photo = png(3);
  // Runs only in the child, because the lowered limit would stay with the process. The exit codes
  // tell the failures apart: 2 for no limit set, 3 for a store that succeeded, 4 for files left
  // behind.
  const auto full_disk = [&] {
    // By default this signal ends the process. Ignored, it lets the write fail with an error that
    // `store` can report.
    std::signal(SIGXFSZ, SIG_IGN);
    // The photo has 80 bytes, so writing stops at 40.
    const rlimit limit{photo.size() / 2, photo.size() / 2};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(2);
    const auto stored = store(folder_, hash_of(photo), photo);
    if (stored) std::_Exit(3);
    std::fprintf(stderr, "%s\n", stored.error().c_str());
    std::_Exit(std::filesystem::is_empty(folder_) ? 0 : 4);
  };
  EXPECT_EXIT(full_disk(), ::testing::ExitedWithCode(0), "File too large");

  // A file cannot be renamed onto a folder, so the write succeeds here and only the last step
  // fails.
  std::filesystem::create_directories(folder_ / hash_of(photo) / "inside");
  const auto renamed = store(folder_, hash_of(photo), photo);
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error(), "Is a directory");
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{hash_of(photo)});
}

TEST(MismatchWarning, AtMostOncePerMinuteAcrossThreads) {
  std::atomic<std::uint64_t> last{0};
  std::atomic<int> warned{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 10; ++i) {
    threads.emplace_back([&] {
      // All ten threads ask at the same moment with one shared `last`, so only one of them may
      // win.
      if (may_warn_mismatch(last, 1'000'000)) ++warned;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(warned.load(), 1);
  // The winner left 1'000'000 in `last`: 59 later is too early, exactly 60 later is allowed again.
  EXPECT_FALSE(may_warn_mismatch(last, 1'000'059));
  EXPECT_TRUE(may_warn_mismatch(last, 1'000'060));
}

TEST_F(CacheTest, PhotoFromTheCacheNeedsNoConnection) {
  const auto photo = png(4);
  ASSERT_TRUE(store(folder_, hash_of(photo), photo));
  // Qualified because the local `photo` hides the function.
  auto got = avatar::photo(folder_, std::nullopt, 1, hash_of(photo));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->bytes, photo);
  auto miss = avatar::photo(folder_, std::nullopt, 1, hash_of(png(5)));
  ASSERT_FALSE(miss);
  EXPECT_EQ(miss.error(), "not connected");
}

}  // namespace
}  // namespace dovrin::appcore::avatar
