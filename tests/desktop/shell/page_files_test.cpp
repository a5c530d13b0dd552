/*
 * Checks how a request path becomes a reply with status, headers and body. serve_page looks among
 * the extra pages it is given and the built assets; the two HTML documents also carry the content
 * security policy, which with_policy_meta writes into their markup. Tests that need the built page
 * skip themselves when the tree has none.
 */
#include "desktop/shell/page_files.h"

#include <gtest/gtest.h>

#include "desktop/assets/assets.h"

namespace dovrin::desktop::shell {
namespace {

std::string header(const PageReply& reply, std::string_view name) {
  for (const auto& [n, v] : reply.headers)
    if (n == name) return v;
  return "<none>";
}

TEST(PageFiles, BothDocumentsCarryThePolicyAsHeaderAndMeta) {
  if (!assets::page_built()) GTEST_SKIP() << "the page was not built with this tree";
  for (std::string_view path : {"/index.html", "/", "/index.html?window=compact", "/screen.html?window=screen"}) {
    PageReply reply = serve_page(path, {});
    EXPECT_EQ(reply.status, 200) << path;
    EXPECT_EQ(reply.headers.front().first, "Content-Type");
    EXPECT_EQ(header(reply, "Content-Security-Policy"), assets::page_policy());
    const auto head = reply.body.find("<head>");
    ASSERT_NE(head, std::string::npos);
    // The 6 is the length of "<head>": the meta must come directly after the tag, since a policy
    // given in a meta element does not cover content that precedes it.
    EXPECT_EQ(reply.body.find("<meta http-equiv=\"Content-Security-Policy\""), head + 6);
  }
}

TEST(PageFiles, OtherFilesAreServedAsBuiltWithoutAPolicy) {
  if (!assets::page_built()) GTEST_SKIP() << "the page was not built with this tree";
  for (const assets::Asset& asset : assets::all()) {
    if (asset.path == "/index.html" || asset.path == "/screen.html") continue;
    PageReply reply = serve_page(asset.path, {});
    EXPECT_EQ(reply.status, 200) << asset.path;
    EXPECT_EQ(reply.body.size(), asset.size) << asset.path;
    EXPECT_EQ(header(reply, "Content-Type"), asset.content_type);
    EXPECT_EQ(header(reply, "Content-Security-Policy"), "<none>");
  }
}

TEST(PageFiles, MissingFilesAre404AndTestPagesComeFirst) {
  EXPECT_EQ(serve_page("/nothing-here.js", {}).status, 404);
  std::map<std::string, ExtraPage, std::less<>> extra{{"/t.html", {"text/html", "<p>t</p>", {{"X-Test", "1"}}}}};
  // The query is left out of the lookup, so this path finds the extra page stored under "/t.html".
  PageReply reply = serve_page("/t.html?x=1", extra);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "<p>t</p>");
  EXPECT_EQ(header(reply, "X-Test"), "1");
}

TEST(PageFiles, ThePolicyMetaIsEscapedAndFindsItsPlace) {
  // An unescaped quote in the policy would end the content attribute early.
  EXPECT_EQ(with_policy_meta("<html><head><title>", "a \"b\" <c>&"),
            "<html><head><meta http-equiv=\"Content-Security-Policy\" content=\"a &quot;b&quot; &lt;c&gt;&amp;\">"
            "<title>");
  // Without a head tag the meta goes in front of the whole text.
  EXPECT_EQ(with_policy_meta("<p>", "x"), "<meta http-equiv=\"Content-Security-Policy\" content=\"x\"><p>");
}

}  // namespace
}  // namespace dovrin::desktop::shell
