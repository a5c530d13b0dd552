/*
 * Checks which links may leave the program for the desktop, and what is returned and logged when
 * one is opened, refused or fails to start. The launch is a callback given to open(), so no
 * application is started here: one callback records its targets, the other always fails. The tests
 * that look at the log create their CaptureSink before the first open() call, then pick out
 * entries by message text.
 */
#include "desktop/links/links.h"

#include <gtest/gtest.h>

#include "runtime/log.h"

namespace dovrin::desktop::links {
namespace {

std::string padded(std::string_view prefix, std::size_t total) {
  std::string url(prefix);
  url.resize(total, 'a');
  return url;
}

// Schemes match in any letter case, but something must follow them, and the web schemes need both
// slashes. Spaces and control characters are refused wherever they stand, including those outside
// ASCII, which the rows spell as UTF-8 bytes.
TEST(Links, WhichLinksMayBeOpened) {
  struct Case {
    std::string url;
    bool allowed;
  } cases[] = {
      {"https://example.org/a?b=c#d", true},
      {"http://x", true},
      {"mailto:a@b.c", true},
      {"HTTPS://Example.ORG/Path", true},
      {"MailTo:x", true},
      {"https://", false},
      {"http://", false},
      {"mailto:", false},
      {"https:x", false},
      {"https:/x", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://host/f", false},
      {"example.org", false},
      {"", false},
      {padded("https://", 2048), true},
      {padded("https://", 2049), false},
      {"https://a b", false},
      {"https://a\tb", false},
      {"https://a\nb", false},
      {"https://a\x7f", false},
      {"https://a\xc2\xa0", false},      // U+00A0
      {"https://a\xe2\x80\xa8", false},  // U+2028
      {"https://a\xc2\x85", false},      // U+0085, a control and White_Space
      {"https://a\xe2\x80\x8b", true},   // U+200B is neither
      {"https://a\xe3\x80\x80", false},  // U+3000
      // A mail link's query: only the plain-text fields, whatever their letter case or encoding.
      {"mailto:a@b.c?subject=Hi&body=There", true},
      {"mailto:a@b.c?CC=d@e.f&Bcc=g@h.i", true},
      {"mailto:a@b.c?", true},
      {"mailto:a@b.c?subject=a%26attach%3D/etc/passwd", true},  // an encoded "&" stays in the subject
      {"mailto:a@b.c?attach=/etc/passwd", false},
      {"mailto:a@b.c?subject=x&attach=/etc/passwd", false},
      {"mailto:a@b.c?ATTACHMENT=%2Fetc%2Fpasswd", false},
      {"mailto:a@b.c?%61ttach=/etc/passwd", false},  // "a" percent-encoded
      {"mailto:a@b.c?subject", false},
      {"mailto:a@b.c?subjects=x", false},
      {"https://example.org/?attach=x", true},  // only mail links carry header fields
  };
  for (const auto& c : cases) EXPECT_EQ(allowed(c.url), c.allowed) << c.url;
}

TEST(Links, OpeningLogsAndPassesTheLinkAsReceived) {
  log::CaptureSink capture;
  std::vector<std::string> opened;
  // Holds `opened` by reference, so both open() calls below add to the same list.
  Opener opener = [&](const std::string& target) -> std::expected<void, std::string> {
    opened.push_back(target);
    return {};
  };
  EXPECT_TRUE(open("HTTPS://Example.ORG/A", opener));
  // Letter case is ignored only for the check; the opener must get the link with its capitals
  // kept.
  EXPECT_EQ(opened, std::vector<std::string>{"HTTPS://Example.ORG/A"});
  EXPECT_EQ(capture.with_message("opening a chat link").size(), 1u);

  auto refused = open("file:///etc/passwd", opener);
  EXPECT_EQ(refused.error(), "this kind of link can't be opened");
  auto warnings = capture.with_message("refused to open a link with a scheme that isn't allowed");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].level, log::Level::Warn);
  EXPECT_EQ(warnings[0].target, "dovrin_desktop::links");
  // Still the one entry from the first call: the refused link never reached the opener.
  EXPECT_EQ(opened.size(), 1u);
}

TEST(Links, AFailedStartIsLoggedWithItsError) {
  log::CaptureSink capture;
  auto failed = open("https://x.org", [](const std::string&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("No such file or directory"));
  });
  // The caller gets a fixed text, while the opener's own reason goes only into the log entry's
  // "error" field.
  EXPECT_EQ(failed.error(), "could not open the link");
  auto warnings = capture.with_message("opening a link failed");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].field("error"), "No such file or directory");
}

}  // namespace
}  // namespace dovrin::desktop::links
