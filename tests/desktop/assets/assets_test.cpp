// The embedded page against the built one: every file of the page the build embedded (frontend/dist,
// or the folder DOVRIN_PAGE_DIST named) decompresses to its bytes.
#include "desktop/assets/assets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace assets = dovrin::desktop::assets;

namespace {

// The folder comes in as a compile-time macro, so each test looks at the page folder fixed when
// this executable was built.
fs::path dist_dir() { return DOVRIN_TEST_PAGE_DIST; }

// Binary mode keeps the bytes as they are on disk, which the size comparison needs. A file that
// can't be opened reads as an empty string and raises nothing here.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The embedded table only means something next to the page it was built from.
void require_page() {
  // FAIL, GTEST_SKIP and ASSERT_TRUE each return from this function alone, not from the test that
  // called it. A caller must therefore check IsSkipped() and HasFatalFailure() right after, or it
  // would run on without a page.
  if (!fs::exists(dist_dir() / "index.html")) {
    // Being set is enough: an empty CI variable also turns the skip into a failure.
    if (std::getenv("CI")) FAIL() << dist_dir() << " is missing: the page must be built before the C++ build";
    GTEST_SKIP() << dist_dir() << " is not built (build the page with scripts/page.sh)";
  }
  ASSERT_TRUE(assets::page_built()) << "the page was built after the executable: build the C++ tree again";
}

}  // namespace

// Checks both directions: the walk proves that each file on disk is embedded with the same bytes,
// and the set comparison at the end that nothing else is.
TEST(DesktopAssets, EveryBuiltFileRoundTrips) {
  require_page();
  if (IsSkipped() || HasFatalFailure()) return;
  std::set<std::string> on_disk;
  for (const auto& e : fs::recursive_directory_iterator(dist_dir())) {
    if (!e.is_regular_file()) continue;
    // generic_string() joins with forward slashes on every platform, as the embedded paths do:
    // dist/assets/a.js becomes "assets/a.js" and is looked up as "/assets/a.js".
    const std::string rel = fs::relative(e.path(), dist_dir()).generic_string();
    // Tests the start of the whole relative path, so ".page.json" is left out while a dot file
    // inside a subfolder would still be expected in the table.
    if (rel.starts_with(".")) continue;
    on_disk.insert("/" + rel);
    const auto* asset = assets::find("/" + rel);
    ASSERT_NE(asset, nullptr) << rel << " is not embedded: build the C++ tree again";
    const auto bytes = assets::decompress(*asset);
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    const std::string text = read(e.path());
    const std::vector<std::uint8_t> want(text.begin(), text.end());
    EXPECT_EQ(asset->size, want.size()) << rel;
    // Comparing inside EXPECT_TRUE makes a failure print the path instead of the contents of both
    // vectors.
    EXPECT_TRUE(*bytes == want) << rel << " differs";
  }
  std::set<std::string> embedded;
  for (const auto& a : assets::all()) embedded.insert(std::string(a.path));
  // Catches what the walk can't see: an entry still embedded after its file has gone from the
  // folder.
  EXPECT_EQ(embedded, on_disk);
}

TEST(DesktopAssets, ThePageAndItsParts) {
  require_page();
  if (IsSkipped() || HasFatalFailure()) return;
  const auto* index = assets::find("/index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->content_type, "text/html; charset=utf-8");
  // The main and compact windows' address serve one document, the screen window's its own.
  EXPECT_EQ(assets::find("/"), index);
  // These compare pointers, so each spelling must reach the very same table entry. A missing
  // leading slash is accepted, and the query and fragment are ignored: "window=screen" after
  // index.html still gives index.html, because the path alone picks the document.
  EXPECT_EQ(assets::find(""), index);
  EXPECT_EQ(assets::find("index.html?window=compact"), index);
  EXPECT_EQ(assets::find("/index.html?window=screen#x"), index);
  const auto* screen = assets::find("screen.html?window=screen");
  ASSERT_NE(screen, nullptr);
  EXPECT_NE(screen, index);
  EXPECT_EQ(screen->content_type, "text/html; charset=utf-8");
  EXPECT_NE(assets::find("/icon.png"), nullptr);

  int scripts = 0, page_scripts = 0, gallery_scripts = 0, styles = 0, fonts = 0, textures = 0;
  // The size limit at the end of this loop divides before it multiplies, so it grows in steps: 16
  // spare bytes for a size of 65535, and 16 + 2 * 4 = 24 for 131072.
  for (const auto& a : assets::all()) {
    if (a.content_type.starts_with("text/javascript")) {
      ++scripts;
      if (a.path.starts_with("/assets/index-")) ++page_scripts;
      if (a.path.starts_with("/assets/Gallery-")) ++gallery_scripts;
    }
    if (a.content_type.starts_with("text/css")) ++styles;
    if (a.content_type == "font/woff2") ++fonts;
    if (a.content_type == "image/webp") ++textures;
    // Stored text compresses; nothing is stored larger than a brotli stream of raw blocks allows.
    EXPECT_LE(a.brotli.size(), a.size + 16 + a.size / 65536 * 4) << a.path;
  }
  // The page's entry script and the chunks it loads later (the development gallery among them).
  EXPECT_GE(scripts, 2);
  // These counts are exact, so adding a style sheet, font or texture to the page means changing
  // the number here too.
  EXPECT_EQ(page_scripts, 1);
  EXPECT_EQ(gallery_scripts, 1);
  EXPECT_EQ(styles, 1);
  EXPECT_EQ(fonts, 2);
  EXPECT_EQ(textures, 4);

  const std::string meta = read(dist_dir() / ".page.json");
  // The hash is a quoted policy source: 8 characters for the opening quote and "sha256-", 44 for a
  // 32-byte digest in base64, and 1 for the closing quote, 53 in all.
  EXPECT_EQ(assets::script_hash().size(), 53u);
  EXPECT_NE(meta.find(std::string(assets::script_hash())), std::string::npos);
}

// Every chunk a script imports, at once or later ("./Name-hash.js" beside it, or "/assets/…" from the
// page), is embedded: a missing one would leave a part of the page that never loads from memory.
TEST(DesktopAssets, EveryChunkAScriptImportsIsEmbedded) {
  require_page();
  if (IsSkipped() || HasFatalFailure()) return;
  // Group 1 is the bare file name: "./Gallery-ab12.js" in quotes gives Gallery-ab12.js, looked up
  // below as /assets/Gallery-ab12.js. A name with a further slash in it doesn't match.
  const std::regex chunk(R"re((?:"|'|`)(?:\./|/assets/)([A-Za-z0-9_.-]+\.js)(?:"|'|`))re");
  int references = 0;
  for (const auto& a : assets::all()) {
    if (!a.content_type.starts_with("text/javascript") && !a.content_type.starts_with("text/html")) continue;
    auto bytes = assets::decompress(a);
    ASSERT_TRUE(bytes) << a.path;
    // The regex iterator points into this string and at the pattern, so both must be named objects
    // that outlive the loop.
    const std::string text(bytes->begin(), bytes->end());
    for (std::sregex_iterator it(text.begin(), text.end(), chunk), end; it != end; ++it) {
      ++references;
      EXPECT_NE(assets::find("/assets/" + (*it)[1].str()), nullptr) << (*it)[1] << " imported by " << a.path;
    }
  }
  // Without this the test would pass with nothing checked if the scripts' import syntax stopped
  // matching the pattern.
  EXPECT_GT(references, 0);
}

// Needs no built page, since these paths must be absent from an empty table as well. They cover a
// folder with and without its slash, a climb out of the root, the dot file that is on disk but not
// embedded, and a name in the wrong case.
TEST(DesktopAssets, MissingAndOutsidePathsAreNotFound) {
  for (const char* p : {"/nope.js", "/assets", "/assets/", "/../CMakeLists.txt", "/.page.json", "/INDEX.HTML"}) {
    EXPECT_EQ(assets::find(p), nullptr) << p;
  }
}

TEST(DesktopAssets, PolicyAddsTheScriptHash) {
  const std::string base(assets::base_policy());
  EXPECT_EQ(base,
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: dovrinfile: "
            "http://dovrinfile.localhost dovrinavatar: http://dovrinavatar.localhost; font-src 'self' data:; "
            "connect-src ipc: http://ipc.localhost");
  const std::string page = assets::page_policy();
  // Both builds are valid here: with no script hash the page's policy is the base one unchanged,
  // otherwise a script-src part with the hash goes in right after default-src.
  if (assets::script_hash().empty()) {
    EXPECT_EQ(page, base);
  } else {
    EXPECT_EQ(page, "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' " + std::string(assets::script_hash()) +
                        "; style-src 'self' 'unsafe-inline'; img-src 'self' data: dovrinfile: "
                        "http://dovrinfile.localhost dovrinavatar: http://dovrinavatar.localhost; font-src 'self' "
                        "data:; connect-src ipc: http://ipc.localhost");
  }
}

TEST(DesktopAssets, DamagedStreamsFail) {
  const std::uint8_t junk[] = {0xff, 0x00, 0x13, 0x37, 0x42};
  const assets::Asset bad{"/bad", "application/octet-stream", junk, 10};
  const auto r = assets::decompress(bad);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "asset /bad: damaged brotli stream");
  // With nothing embedded there is no good stream to alter, and the damaged one has been checked
  // by now.
  if (assets::all().empty()) return;
  // A copy of a real entry whose stream is intact but whose recorded size is one too large:
  // decompressing must compare the length it got with the recorded one, not just finish.
  assets::Asset wrong_size = assets::all().front();
  wrong_size.size += 1;
  const auto w = assets::decompress(wrong_size);
  ASSERT_FALSE(w.has_value());
  EXPECT_NE(w.error().find("expected"), std::string::npos) << w.error();
}
