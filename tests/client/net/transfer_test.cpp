/*
 * Runs the client's file and avatar transfers against scripted TcpPeer servers and checks both
 * ends of the talk: the request line the server reads, and the result, progress or error text the
 * caller gets. A transfer opens with one JSON line from the client and one JSON line back; raw
 * bytes follow Ready on the way up and Sending on the way down, and an upload ends with one more
 * JSON line. Server lambdas store what they read in locals declared outside the block that holds
 * the peer, and the tests compare those locals only after that block has ended.
 */
#include "client/net/transfer.h"

#include <numeric>

#include <gtest/gtest.h>

#include "peer.h"

namespace dovrin::net::transfer {
namespace {

using namespace std::chrono_literals;
using testing::read_raw_line;
using testing::ResourceSnapshot;
using testing::TcpPeer;
using testing::write_raw;

// Reads exactly n raw bytes (fewer when the client closes).
std::string read_raw(const Socket& s, std::size_t n) {
  // recv may hand over fewer bytes than asked for, so the loop adds up the pieces until n have
  // come.
  std::string out(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::recv(s.fd(), out.data() + got, n - got, 0);
    // Zero means the other end closed and a negative value means an error; both stop the loop, so
    // a short read shows only in the size of the result.
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  out.resize(got);
  return out;
}

// Test data whose value depends on its position: index 0 gives 7, index 1 gives 38, index 8 gives
// 255 and index 9 wraps to 30. As 31 is odd, all 256 values occur before the pattern repeats, so a
// lost or doubled byte shifts the rest and breaks the comparison.
std::vector<std::uint8_t> bytes_of(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return v;
}

// Upper limits that keep a broken exchange from hanging the test run; a working one does not wait
// for them.
const Timeouts kQuick{.connect = 5s, .io = 5s};

TEST(Transfer, UploadSendsTheRequestTheBytesAndAnswersTheFileId) {
  std::string request;
  std::string body;
  {
    TcpPeer peer([&](Socket& s) {
      request = read_raw_line(s);
      // The client holds its bytes back until it has read this line, so reading the body first
      // would leave both ends waiting.
      write_raw(s, "{\"type\":\"Ready\"}\n");
      // Asks for exactly the announced size: the client keeps the connection open for the final
      // answer, so waiting for a sixth byte would block.
      body = read_raw(s, 5);
      // This answer ends in CR LF where the others end in LF alone; the client has to accept both.
      write_raw(s, "{\"type\":\"Uploaded\",\"file_id\":42}\r\n");
      testing::wait_for_close(s);
    });
    const std::string data = "hello";
    std::vector<std::uint64_t> progress;
    auto id = upload(
        peer.addr(), 7, 3, "a.txt", "text/plain",
        std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()),
        [&](std::uint64_t n) { progress.push_back(n); }, kQuick);
    ASSERT_TRUE(id) << id.error().message();
    EXPECT_EQ(*id, 42u);
    // Progress reports the running total, and five bytes fit into one chunk, so there is a single
    // call.
    EXPECT_EQ(progress, std::vector<std::uint64_t>{5});
  }
  // Compared as a whole line, so the order of the fields and the closing newline count too. The
  // size of 5 comes from the length of the span; the caller does not pass it separately.
  EXPECT_EQ(request,
            "{\"type\":\"Upload\",\"session_id\":7,\"channel_id\":3,\"name\":\"a.txt\",\"size\":5,\"mime\":\"text/"
            "plain\"}\n");
  EXPECT_EQ(body, "hello");
}

// The largest file goes out in 400 chunks of 65,536 bytes, with progress after each.
TEST(Transfer, TheLargestUploadGoesOutInWholeChunks) {
  const auto data = bytes_of(kMaxFileBytes);
  // Starts as false so that a server lambda that never reaches the comparison fails the test.
  bool same = false;
  {
    TcpPeer peer([&](Socket& s) {
      read_raw_line(s);
      write_raw(s, "{\"type\":\"Ready\"}\n");
      const std::string got = read_raw(s, kMaxFileBytes);
      // The size is checked first because std::equal reads as many elements of got as data has.
      // The cast is needed where char is signed: byte 255 would otherwise arrive as -1 and differ.
      same = got.size() == data.size() && std::equal(data.begin(), data.end(), got.begin(), [](std::uint8_t a, char b) {
               return a == static_cast<std::uint8_t>(b);
             });
      write_raw(s, "{\"type\":\"Uploaded\",\"file_id\":1}\n");
    });
    std::vector<std::uint64_t> progress;
    auto id = upload(
        peer.addr(), 1, 1, "big.bin", "application/octet-stream", data, [&](std::uint64_t n) { progress.push_back(n); },
        kQuick);
    ASSERT_TRUE(id) << id.error().message();
    ASSERT_EQ(progress.size(), 400u);
    // Each entry is the total so far: 65,536 after the first chunk and 26,214,400, the whole file,
    // after the 400th.
    for (std::size_t i = 0; i < progress.size(); ++i) EXPECT_EQ(progress[i], (i + 1) * 65536u);
  }
  EXPECT_TRUE(same);
}

TEST(Transfer, DownloadWritesTheAnnouncedBytesToTheSink) {
  const auto data = bytes_of(200'000);
  std::string request;
  {
    TcpPeer peer([&](Socket& s) {
      request = read_raw_line(s);
      // The name is hostile to a plain path join on purpose of the check below: download hands it
      // back unchanged, and cleaning it is left to move_into_place.
      write_raw(s, "{\"type\":\"Sending\",\"name\":\"../x.bin\",\"size\":200000,\"mime\":\"application/zip\"}\n");
      // The text after the 200,000 announced bytes must not reach the sink; the client stops at
      // the announced size, not at the end of the stream.
      write_raw(s, std::string(data.begin(), data.end()) + "trailing bytes are not read");
      testing::wait_for_close(s);
    });
    MemorySink sink;
    std::vector<std::uint64_t> progress;
    auto got = download(
        peer.addr(), 7, 42, sink, [&](std::uint64_t n) { progress.push_back(n); }, kQuick);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->name, "../x.bin");
    EXPECT_EQ(got->size, 200'000u);
    EXPECT_EQ(got->mime, "application/zip");
    EXPECT_EQ(sink.bytes(), data);
    // Has to stop the test when it fails, since back() on an empty vector is undefined.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 200'000u);
    // How the stream splits into reads is not fixed, so the test checks the order of the totals
    // and the last one, not their number.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  }
  EXPECT_EQ(request, "{\"type\":\"Download\",\"session_id\":7,\"file_id\":42}\n");
}

TEST(Transfer, AnEmptyDownloadSucceedsIntoAFile) {
  // The process id keeps test runs going on at the same time from sharing a file.
  const auto path = std::filesystem::temp_directory_path() / ("dovrin-empty-" + std::to_string(::getpid()));
  {
    TcpPeer peer([&](Socket& s) {
      read_raw_line(s);
      write_raw(s, "{\"type\":\"Sending\",\"name\":\"e\",\"size\":0,\"mime\":\"text/plain\"}\n");
      testing::wait_for_close(s);
    });
    auto sink = FileSink::create(path);
    ASSERT_TRUE(sink);
    // A null progress callback is allowed.
    auto got = download(peer.addr(), 1, 2, *sink, nullptr, kQuick);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->size, 0u);
  }
  // Checked after the sink has gone out of scope. The file must exist although no byte was written
  // to it, since file_size throws for a missing path.
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  std::filesystem::remove(path);
}

// Three connections in turn, each with its own server. They do not overlap, so the shared list of
// requests also records their order.
TEST(Transfer, AvatarPhotosUpDownAndRemoved) {
  // The largest photo accepted, 128 KB exactly; one byte more is refused in the size tests below.
  const auto photo = bytes_of(131'072);
  std::vector<std::string> requests;
  {
    TcpPeer up([&](Socket& s) {
      requests.push_back(read_raw_line(s));
      write_raw(s, "{\"type\":\"Ready\"}\n");
      // The content is dropped, but the bytes must be taken off the connection before the answer
      // goes out.
      read_raw(s, photo.size());
      write_raw(s, "{\"type\":\"AvatarSet\",\"hash\":\"0123456789abcdef0123456789abcdef\"}\n");
    });
    auto hash = upload_avatar(up.addr(), 5, "image/png", photo, kQuick);
    ASSERT_TRUE(hash) << hash.error().message();
    EXPECT_EQ(*hash, "0123456789abcdef0123456789abcdef");
  }
  {
    TcpPeer down([&](Socket& s) {
      requests.push_back(read_raw_line(s));
      // The photo's four bytes leave in the same write as the header line, so the client may get
      // both in one read and must count what follows the newline as photo.
      write_raw(s, "{\"type\":\"Sending\",\"name\":\"\",\"size\":4,\"mime\":\"image/webp\"}\nRIFF");
    });
    auto got = download_avatar(down.addr(), 5, 9, "abc", kQuick);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->mime, "image/webp");
    EXPECT_EQ(std::string(got->bytes.begin(), got->bytes.end()), "RIFF");
  }
  {
    TcpPeer remove([&](Socket& s) {
      requests.push_back(read_raw_line(s));
      // An empty hash is the normal answer to a removal, not an error.
      write_raw(s, "{\"type\":\"AvatarSet\",\"hash\":\"\"}\n");
    });
    EXPECT_TRUE(remove_avatar(remove.addr(), 5, kQuick));
  }
  const std::vector<std::string> expected{
      "{\"type\":\"UploadAvatar\",\"session_id\":5,\"size\":131072,\"mime\":\"image/png\"}\n",
      "{\"type\":\"AvatarPhoto\",\"session_id\":5,\"person_id\":9,\"hash\":\"abc\"}\n",
      "{\"type\":\"RemoveAvatar\",\"session_id\":5}\n",
  };
  EXPECT_EQ(requests, expected);
}

// Sizes the client refuses before it connects: nothing listens at the address, so a connection
// attempt would show up as an I/O error instead of the refusal.
TEST(Transfer, SizeChecksRefuseBeforeConnecting) {
  const SocketAddr nowhere = testing::unused_port();
  const std::vector<std::uint8_t> too_big(kMaxFileBytes + 1);
  const std::vector<std::uint8_t> photo_too_big(kMaxPhotoBytes + 1);
  struct Case {
    std::expected<void, TransferError> result;
    std::string text;
  };
  // Uploads answer with a file id and avatar uploads with a hash; keeping only the error lets both
  // share one table.
  const auto drop_value = [](auto r) -> std::expected<void, TransferError> {
    if (!r) return std::unexpected(r.error());
    return {};
  };
  // Both ends of the range are tried: no bytes at all, and one byte over the limit. An empty photo
  // gets the same text as one that is too large.
  const Case cases[] = {
      {drop_value(upload(nowhere, 1, 1, "a", "b", {}, nullptr)), "files must be 1 byte to 25 MB"},
      {drop_value(upload(nowhere, 1, 1, "a", "b", too_big, nullptr)), "files must be 1 byte to 25 MB"},
      {drop_value(upload_avatar(nowhere, 1, "image/png", {})), "photos must be at most 128 KB"},
      {drop_value(upload_avatar(nowhere, 1, "image/png", photo_too_big)), "photos must be at most 128 KB"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result);
    // The same kind as a refusal sent by the server, so callers handle both in one way.
    EXPECT_EQ(c.result.error().kind(), TransferError::Kind::Refused);
    EXPECT_EQ(c.result.error().message(), c.text);
  }
}

// What the server can do wrong, and the text the user sees for each. Every case leaves no thread and
// no descriptor behind.
TEST(Transfer, ServerFaultsGiveTheirTexts) {
  enum class Op { Upload, Download, UploadAvatar, DownloadAvatar, RemoveAvatar };
  struct Case {
    const char* name;
    Op op;
    std::function<void(Socket&)> server;
    TransferError::Kind kind;
    std::string text;
    // Set where text is only the start of the message, as for a reply that does not parse.
    bool prefix = false;
  };
  // Builds a server that answers the request with one fixed reply. The reply is captured by value
  // because the parameter is gone by the time the server runs.
  const auto answer = [](std::string reply) {
    return [reply](Socket& s) {
      read_raw_line(s);
      write_raw(s, reply);
      testing::wait_for_close(s);
    };
  };
  // Builds a server that fails only after taking the upload. n must equal the bytes the client
  // sends, three here, or the read would wait for more.
  const auto after_upload = [](std::size_t n, std::string reply) {
    return [n, reply](Socket& s) {
      read_raw_line(s);
      write_raw(s, "{\"type\":\"Ready\"}\n");
      read_raw(s, n);
      write_raw(s, reply);
    };
  };
  // Refused carries the server's own message unchanged, Protocol covers answers that break the
  // exchange, and Io covers time-outs, text that is not UTF-8 and a photo cut short.
  const Case cases[] = {
      {"closes without a reply", Op::Download, [](Socket& s) { read_raw_line(s); }, TransferError::Kind::Protocol,
       "unexpected answer from the server: connection closed"},
      {"refuses", Op::Download, answer("{\"type\":\"Refused\",\"message\":\"no such file\"}\n"),
       TransferError::Kind::Refused, "no such file"},
      {"refuses after the bytes", Op::Upload, after_upload(3, "{\"type\":\"Refused\",\"message\":\"disk full\"}\n"),
       TransferError::Kind::Refused, "disk full"},
      {"answers Uploaded before Ready", Op::Upload, answer("{\"type\":\"Uploaded\",\"file_id\":1}\n"),
       TransferError::Kind::Protocol, "unexpected answer from the server: Uploaded", true},
      {"answers Ready to a removal", Op::RemoveAvatar, answer("{\"type\":\"Ready\"}\n"), TransferError::Kind::Protocol,
       "unexpected answer from the server: Ready", true},
      {"answers Sending to an upload's bytes", Op::UploadAvatar,
       after_upload(3, "{\"type\":\"Sending\",\"name\":\"a\",\"size\":1,\"mime\":\"b\"}\n"),
       TransferError::Kind::Protocol, "unexpected answer from the server: Sending", true},
      {"sends an over-long reply", Op::Download, answer(std::string(65536, ' ') + "\n"), TransferError::Kind::Protocol,
       "unexpected answer from the server: line too long"},
      {"sends a reply that is not UTF-8", Op::Download, answer("{\"type\":\"Refused\",\"message\":\"\xFE\"}\n"),
       TransferError::Kind::Io, "network i/o: stream did not contain valid UTF-8"},
      {"sends a reply that does not parse", Op::Download, answer("{\"type\":\"Gone\"}\n"),
       TransferError::Kind::Protocol, "unexpected answer from the server: ", true},
      {"announces too large a file", Op::Download,
       answer("{\"type\":\"Sending\",\"name\":\"a\",\"size\":26214401,\"mime\":\"b\"}\n"),
       TransferError::Kind::Protocol, "unexpected answer from the server: file of 26214401 bytes"},
      {"closes half way", Op::Download,
       [](Socket& s) {
         read_raw_line(s);
         // Sends 1,000 of the 5,000 announced bytes and returns, which ends the connection; both
         // numbers appear in the expected text.
         write_raw(s, "{\"type\":\"Sending\",\"name\":\"a\",\"size\":5000,\"mime\":\"b\"}\n" + std::string(1000, 'x'));
       },
       TransferError::Kind::Protocol, "unexpected answer from the server: connection closed after 1000 of 5000 bytes"},
      {"announces an empty photo", Op::DownloadAvatar,
       answer("{\"type\":\"Sending\",\"name\":\"a\",\"size\":0,\"mime\":\"image/png\"}\n"),
       TransferError::Kind::Protocol, "unexpected answer from the server: photo of 0 bytes"},
      {"announces too large a photo", Op::DownloadAvatar,
       answer("{\"type\":\"Sending\",\"name\":\"a\",\"size\":131073,\"mime\":\"image/png\"}\n"),
       TransferError::Kind::Protocol, "unexpected answer from the server: photo of 131073 bytes"},
      {"cuts a photo short", Op::DownloadAvatar,
       [](Socket& s) {
         read_raw_line(s);
         // Three of ten bytes arrive. Unlike a file cut short, which is a Protocol error with byte
         // counts, a short photo is reported as Io.
         write_raw(s, "{\"type\":\"Sending\",\"name\":\"a\",\"size\":10,\"mime\":\"image/png\"}\nabc");
       },
       TransferError::Kind::Io, "network i/o: unexpected end of stream"},
      {"stalls", Op::Download, testing::stall, TransferError::Kind::Io, "network i/o: timed out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before the peer exists and compared after the inner block has destroyed it, so the
    // peer's own thread and descriptors do not count.
    const ResourceSnapshot before;
    {
      TcpPeer peer(c.server);
      // Short only where the time-out is the point: a loaded machine may answer slowly.
      const bool stall = std::string_view(c.name) == "stalls";
      const Timeouts timeouts{.connect = 5s, .io = stall ? 150ms : 5s};
      const std::vector<std::uint8_t> three{1, 2, 3};
      MemorySink sink;
      std::optional<TransferError> error;
      // Generic because the five operations return different value types. On success error stays
      // empty, and the assertion after the switch fails.
      const auto keep = [&](const auto& r) {
        if (!r) error = r.error();
      };
      switch (c.op) {
        case Op::Upload: keep(upload(peer.addr(), 1, 1, "a", "b", three, nullptr, timeouts)); break;
        case Op::Download: keep(download(peer.addr(), 1, 1, sink, nullptr, timeouts)); break;
        case Op::UploadAvatar: keep(upload_avatar(peer.addr(), 1, "image/png", three, timeouts)); break;
        case Op::DownloadAvatar: keep(download_avatar(peer.addr(), 1, 1, "h", timeouts)); break;
        case Op::RemoveAvatar: keep(remove_avatar(peer.addr(), 1, timeouts)); break;
      }
      ASSERT_TRUE(error);
      EXPECT_EQ(error->kind(), c.kind);
      testing::expect_message(error->message(), c.text, c.prefix);
      if (std::string(c.name) == "closes half way") {
        EXPECT_EQ(sink.bytes().size(), 1000u);  // what arrived stays with the caller
      }
    }
    before.expect_same();
  }
}

// A failed connect gets the same "network i/o: " prefix as a failed read, followed by the system's
// text.
TEST(Transfer, UnreachablePortIsAnIoError) {
  MemorySink sink;
  auto got = download(testing::unused_port(), 1, 1, sink, nullptr);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "network i/o: Connection refused");
}

}  // namespace
}  // namespace dovrin::net::transfer
