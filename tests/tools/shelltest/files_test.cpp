// The image schemes in a real web view (Xvfb, a private session bus): pictures uploaded to the
// protocol test server with the transfer client are loaded by <img> elements through the registered
// handlers, connected and then offline.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/net/control.h"
#include "client/net/transfer.h"
#include "tests/support/shell_command.h"
#include "tools/testserver/server.h"

namespace dovrin {
namespace {

namespace fs = std::filesystem;
using test::quote;

// A 3 x 2 picture of one colour.
const std::vector<std::uint8_t> kPng{
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x03, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0x12, 0x16, 0xf1, 0x4d, 0x00, 0x00, 0x00, 0x10, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x38, 0x21, 0xa7, 0x01, 0x41, 0x0c, 0x70, 0x16, 0x00, 0x43, 0x1c, 0x06, 0x55,
    0x86, 0xe5, 0x9b, 0x6a, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// What one run of the program left behind, filled in by load_pictures once the command has ended.
// The text in err only serves failure messages; the expectations read status and out.
struct Page {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs dovrin-shelltest --files with `target` ("-" for none) on `urls` under a fresh Xvfb screen and
// session bus, with the XDG folders in `home`.
Page load_pictures(const fs::path& home, const std::string& target, const std::vector<std::string>& urls) {
  // The folder must exist before the list is written and before the shell redirects into it. A
  // folder that is already there is kept with its contents, so a second run finds the cache of the
  // first.
  fs::create_directories(home);
  std::ofstream list(home / "urls.txt");
  for (const auto& url : urls) list << url << "\n";
  // Closing flushes the list to disk before the child reads it; the stream would otherwise stay
  // open until after the run.
  list.close();
  const char* bin = std::getenv("DOVRIN_BINARY_DIR");
  const std::string shelltest = (fs::path(bin ? bin : "build") / "tools/shelltest/dovrin-shelltest").string();
  const std::string inner =
      "export HOME=" + quote(home.string()) + " XDG_CACHE_HOME=" + quote((home / "cache").string()) +
      " XDG_RUNTIME_DIR=" + quote((home / "run").string()) + "; mkdir -p -m 700 \"$XDG_RUNTIME_DIR\"; " +
      quote(shelltest) + " --files " + target + " " + quote((home / "urls.txt").string());
  // After 120 s timeout sends TERM, and 10 s later KILL. The inner script holds quotes of its own,
  // so it is quoted once more as a whole to reach bash as a single argument.
  const std::string command = "timeout -k 10 120 " + test::with_own_display("1280x800x24") +
                              "dbus-run-session -- bash -c " + quote(inner) + " >" +
                              quote((home / "out.txt").string()) + " 2>" + quote((home / "err.txt").string()) +
                              "; cat " + quote((home / "out.txt").string());
  auto run = test::run_shell(command);
  return Page{run.status, run.out, test::read_text(home / "err.txt")};
}

// Only the end of the line is anchored: "404 " matches only if nothing follows it, so an answer
// that listed headers there would fail.
bool has_line(const std::string& out, const std::string& line) { return out.find(line + "\n") != std::string::npos; }

TEST(FilesInAWebView, PicturesAndStatusesThroughTheSchemes) {
  const fs::path home = fs::temp_directory_path() / ("dovrin-files-view-" + std::to_string(::getpid()));
  // Clears what an earlier process with the same number may have left, since an old cache could
  // answer for a picture that must be missing offline.
  fs::remove_all(home);
  auto started = testserver::TestServer::start({});
  ASSERT_TRUE(started) << started.error();
  auto server = std::move(*started);
  const auto addr = *net::SocketAddr::parse("127.0.0.1:" + std::to_string(server->port()));
  auto session = net::Control::connect(addr, "any", "Ann", net::ControlOptions{});
  ASSERT_TRUE(session) << session.error().message();
  const std::uint32_t session_id = session->welcome.session_id;

  // Uses EXPECT because ASSERT returns without a value, which a lambda returning a string cannot
  // do. A failed upload is recorded and yields "0".
  auto upload = [&](std::string_view mime) {
    auto id = net::transfer::upload(addr, session_id, 3, "p.png", mime, kPng, nullptr);
    EXPECT_TRUE(id) << id.error().message();
    return std::to_string(id.value_or(0));
  };
  const std::string picture = upload("image/png");
  // Has the same bytes as the first picture but its own upload, and is left out of the connected
  // run so that it is not cached when the offline run asks for it.
  const std::string later = upload("image/png");
  // The type in capitals is accepted at upload, yet the table below expects 404 when the picture
  // is loaded.
  const std::string shouting = upload("IMAGE/PNG");
  auto key = net::transfer::upload_avatar(addr, session_id, "image/png", kPng);
  ASSERT_TRUE(key) << key.error().message();
  const std::string avatar = std::to_string(*session->welcome.person_id) + "_" + *key;
  std::string upper_key = *key;
  // The cast matters because toupper is undefined for negative values, which a plain char can
  // hold.
  for (char& c : upper_key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string encoded;
  // The digits 0 to 9 are the bytes 0x30 to 0x39, so "%3" plus the digit is its percent-encoding:
  // "12" becomes "%31%32".
  for (char c : picture) encoded += "%3" + std::string(1, c);

  const std::string file = "dovrinfile://localhost";
  const std::string ok = "ok 3x2";
  const std::string pic = "Content-Type=image/png;Cache-Control=max-age=604800, immutable;";
  // A plus sign, a second slash, a leading zero or another host still finds the picture, and the
  // query and fragment are missing from the served path. A minus sign, a letter or percent-encoded
  // digits give 404, as does 18446744073709551616, which is 2^64 and one more than 64 bits hold. A
  // URL without a path is served as "/".
  const struct {
    std::string url;
    std::string served;  // the raw path and the answer as the handler gave them
    std::string seen;    // what the <img> made of it
  } connected[] = {
      {file + "/" + picture, "/" + picture + " 200 " + pic, ok},
      {file + "/+" + picture, "/+" + picture + " 200 " + pic, ok},
      {file + "//" + picture, "//" + picture + " 200 " + pic, ok},
      {file + "/0" + picture, "/0" + picture + " 200 " + pic, ok},
      {file + "/" + picture + "?size=large", "/" + picture + " 200 " + pic, ok},
      {"dovrinfile://elsewhere/" + picture + "#x", "/" + picture + " 200 " + pic, ok},
      {file + "/-" + picture, "/-" + picture + " 404 ", "error"},
      {file + "/", "/ 404 ", "error"},
      {file, "/ 404 ", "error"},
      {file + "/4a", "/4a 404 ", "error"},
      {file + "/" + encoded, "/" + encoded + " 404 ", "error"},
      {file + "/18446744073709551616", "/18446744073709551616 404 ", "error"},
      {file + "/" + shouting, "/" + shouting + " 404 ", "error"},
      {"dovrinavatar://localhost/" + avatar,
       "/" + avatar + " 200 Content-Type=image/png;Cache-Control=max-age=31536000, immutable;", ok},
      {"dovrinavatar://localhost/" + std::to_string(*session->welcome.person_id) + "_" + upper_key,
       "/" + std::to_string(*session->welcome.person_id) + "_" + upper_key + " 404 ", "error"},
  };
  std::vector<std::string> urls;
  for (const auto& c : connected) urls.push_back(c.url);
  Page page = load_pictures(home, addr.to_string() + " " + std::to_string(session_id), urls);
  {
    // The block ends this trace before the offline run, whose failures then show only their own
    // output.
    SCOPED_TRACE(page.out + "\n--- standard error ---\n" + page.err);
    EXPECT_EQ(page.status, 0);
    EXPECT_TRUE(has_line(page.out, "DONE"));
    for (const auto& c : connected) {
      const std::string scheme = c.url.starts_with("dovrinavatar") ? "dovrinavatar " : "dovrinfile ";
      // The SERVED line names the scheme without the host, while the SEEN line below repeats the
      // whole URL, query and fragment included.
      EXPECT_TRUE(has_line(page.out, "SERVED " + scheme + c.served)) << c.url;
      EXPECT_TRUE(has_line(page.out, "SEEN IMG " + c.url + " " + c.seen)) << c.url;
    }
  }

  // Offline: what is cached still shows, what is not is unavailable and is not fetched.
  const std::uint64_t transfers = server->stats().transfers;
  // The same home gives this run the cache filled by the connected one, and "-" leaves it without
  // a server.
  page = load_pictures(home, "- 0", {file + "/" + picture, file + "/" + later, "dovrinavatar://localhost/" + avatar});
  SCOPED_TRACE(page.out + "\n--- standard error ---\n" + page.err);
  EXPECT_EQ(page.status, 0);
  EXPECT_TRUE(has_line(page.out, "SEEN IMG " + file + "/" + picture + " " + ok));
  // A well-formed number that is not cached gives 503 here, unlike the 404 of the refused paths
  // above.
  EXPECT_TRUE(has_line(page.out, "SERVED dovrinfile /" + later + " 503 "));
  EXPECT_TRUE(has_line(page.out, "SEEN IMG " + file + "/" + later + " error"));
  EXPECT_TRUE(has_line(page.out, "SEEN IMG dovrinavatar://localhost/" + avatar + " " + ok));
  // The server is still running, so a fetch by the offline run would have raised the count taken
  // before it.
  EXPECT_EQ(server->stats().transfers, transfers);
  fs::remove_all(home);
}

}  // namespace
}  // namespace dovrin
