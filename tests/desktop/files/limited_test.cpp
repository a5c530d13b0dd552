/*
 * Checks two byte sinks: one that passes writes on until a limit is crossed, and one that holds
 * small writes in memory before they go to a file. The first runs over an in-memory sink, so the
 * bytes let through can be counted. The second writes a real temporary file, whose size on disk
 * shows when bytes leave the buffer.
 */
#include "desktop/files/limited.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace dovrin::desktop::files {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes(std::size_t n, std::uint8_t value = 7) { return std::vector<std::uint8_t>(n, value); }

TEST(Limited, TheLimitItselfPassesAndTheFailureSticks) {
  net::transfer::MemorySink memory;
  Limited limited(memory, 10);
  ASSERT_TRUE(limited.write(bytes(6)));
  ASSERT_TRUE(limited.write(bytes(4)));
  EXPECT_EQ(memory.bytes().size(), 10u);

  const auto over = limited.write(bytes(1));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text, "too large for a preview");
  // 6 + 4 + 1: the refused byte is counted as offered though it is not passed on.
  EXPECT_EQ(limited.offered(), 11u);
  // Nothing of a refused write reaches the file, and nothing after it either.
  EXPECT_FALSE(limited.write(bytes(0)));
  EXPECT_FALSE(limited.write(bytes(1)));
  EXPECT_EQ(memory.bytes().size(), 10u);
}

TEST(Limited, AWriteCrossingTheLimitIsRefusedWhole) {
  net::transfer::MemorySink memory;
  Limited limited(memory);
  ASSERT_TRUE(limited.write(bytes(Limited::kLimit - 100)));
  // Only 100 bytes still fit, and even those are not passed on.
  EXPECT_FALSE(limited.write(bytes(65'536)));
  EXPECT_EQ(memory.bytes().size(), Limited::kLimit - 100);
}

TEST(BufferedFile, SmallWritesWaitForTheBufferAndLargeOnesGoStraightThrough) {
  const fs::path path = fs::temp_directory_path() / ("dovrin-buffered-" + std::to_string(::getpid()));
  {
    auto file = BufferedFile::create(path);
    ASSERT_TRUE(file) << file.error().text;
    ASSERT_TRUE(file->write(bytes(100, 1)));
    EXPECT_EQ(fs::file_size(path), 0u);
    ASSERT_TRUE(file->write(bytes(BufferedFile::kBuffer, 2)));
    // The waiting 100 bytes go out ahead of the large write, so order holds: indexes 0 to 99 are
    // 1, and 2 starts at index 100.
    EXPECT_EQ(fs::file_size(path), 100u + BufferedFile::kBuffer);
    ASSERT_TRUE(file->write(bytes(5, 3)));
    // Five bytes are fewer than the buffer holds, so they need this flush before the file is read
    // back.
    ASSERT_TRUE(file->flush());
  }
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(got.size(), 105u + BufferedFile::kBuffer);
  EXPECT_EQ(got[99], 1);
  EXPECT_EQ(got[100], 2);
  EXPECT_EQ(got.back(), 3);
  fs::remove(path);
}

}  // namespace
}  // namespace dovrin::desktop::files
