/*
 * Runs invite links through invite::parse and compares the outcome with a whole Invite or with the
 * wording of the error. Two tables drive this, one of links that must parse and one of links that
 * must be refused, each row standing alone. Further tests pin the length limit, which counts after
 * blanks around the link are trimmed, and the helpers for hosts, ports and field names that can be
 * called by themselves. The error texts are compared literally, so rewording one means changing
 * the rows here too.
 */
#include "appcore/invite.h"

#include <gtest/gtest.h>

namespace dovrin::appcore {
namespace {

struct Accepted {
  std::string link;
  Invite invite;
};

struct Refused {
  std::string link;
  // Views a string literal in the table below, which lives as long as the program, so nothing has
  // to own it.
  std::string_view reason;
};

// Fixes the part before the query so that a row shows just the keys under test. Rows about the
// scheme, the path or letter case spell out the full link instead.
std::string join(std::string_view query) { return "dovrin://join?" + std::string(query); }

TEST(InviteParse, AcceptedLinks) {
  // Each Invite lists address, name, token and server name. A bare IPv6 host gains brackets to set
  // it apart from its port, and port 00080 comes out as 80. A name of 40 characters is cut to 32,
  // while a server name of 33 is dropped whole. A plus stays a plus, a pair splits at its first
  // equals sign, and whatever follows # is ignored, so the two hosts there are no duplicates. An
  // unknown key is passed over undecoded, which is why other=%zz is accepted.
  const std::vector<Accepted> cases = {
      {"dovrin://join?host=example.org&port=47000&server=Home&token=abc&name=Ann",
       {"example.org:47000", "Ann", "abc", "Home"}},
      {"DOVRIN://JOIN/?host=h&port=1&token=t", {"h:1", "", "t", ""}},
      {"Dovrin://Join//?token=t&port=2&host=h", {"h:2", "", "t", ""}},
      {" \t\r\n" + join("host=h&port=1&token=t") + "\n ", {"h:1", "", "t", ""}},
      {join("host=::1&port=47000&token=t"), {"[::1]:47000", "", "t", ""}},
      {join("host=2001:db8::ff00:42:8329&port=9&token=t"), {"[2001:db8::ff00:42:8329]:9", "", "t", ""}},
      {join("host=::ffff:192.0.2.1&port=9&token=t"), {"[::ffff:192.0.2.1]:9", "", "t", ""}},
      {join("host=10.0.0.1&port=00080&token=t"), {"10.0.0.1:80", "", "t", ""}},
      {join("host=a..b.&port=65535&token=t"), {"a..b.:65535", "", "t", ""}},
      {join("host=h&port=1&token=a+b&name=x+y"), {"h:1", "x+y", "a+b", ""}},
      {join("host=h&port=1&token=t&name=%C3%A9t%C3%A9"), {"h:1", "\xC3\xA9t\xC3\xA9", "t", ""}},
      {join("host=h&port=1&token=t&name=" + std::string(40, 'n')), {"h:1", std::string(32, 'n'), "t", ""}},
      {join("host=h&port=1&token=t&name=a%0Ab"), {"h:1", "ab", "t", ""}},
      {join("host=h&port=1&token=t&name=%20%20%20"), {"h:1", "", "t", ""}},
      // Cut to 32 characters, then the blank left at the end goes.
      {join("host=h&port=1&token=t&name=" + std::string(31, 'n') + "%20x"), {"h:1", std::string(31, 'n'), "t", ""}},
      // Non-ASCII characters count one each.
      {join("host=h&port=1&token=t&name=" +
            [] {
              // 33 encoded characters decode to 66 bytes; the expected name keeps 32 of them, 64
              // bytes, so a limit counted in bytes would fail this row.
              std::string s;
              for (int i = 0; i < 33; ++i) s += "%C3%A9";
              return s;
            }()),
       {"h:1",
        [] {
          std::string s;
          for (int i = 0; i < 32; ++i) s += "\xC3\xA9";
          return s;
        }(),
        "t", ""}},
      {join("host=h&port=1&token=t&server=%20My%20%20Server%20"), {"h:1", "", "t", "My Server"}},
      {join("host=h&port=1&token=t&server=" + std::string(33, 's')), {"h:1", "", "t", ""}},
      {join("host=h&port=1&token=t&server=%E2%80%AEevil"), {"h:1", "", "t", "evil"}},
      {join("host=h&port=1&token=" + std::string(256, 'k')), {"h:1", "", std::string(256, 'k'), ""}},
      {join("&&host=h&&port=1&other=%zz&token=t&"), {"h:1", "", "t", ""}},
      {join("host=h&port=1&token=t#host=x&host=y"), {"h:1", "", "t", ""}},
      {join("host=h&port=1&token=t=u"), {"h:1", "", "t=u", ""}},
      {join("host=h&port=1&token=t&name"), {"h:1", "", "t", ""}},
  };
  for (const auto& c : cases) {
    auto parsed = invite::parse(c.link);
    // Stops the test at the first refused link, since *parsed below needs a value. The error text
    // is evaluated just when the assertion fails.
    ASSERT_TRUE(parsed) << c.link << " -> " << parsed.error().text();
    EXPECT_EQ(*parsed, c.invite) << c.link;
  }
}

TEST(InviteParse, RefusedLinks) {
  const std::string longest_host(253, 'h');
  // A repeated host or token is refused even when both values are equal. Brackets around an IPv6
  // host are refused because the parser adds them itself. The port value %2080 decodes to a blank
  // followed by 80, and 000080 has six digits where five are the limit. An empty host or token
  // counts as missing, but an empty port counts as not valid.
  const std::vector<Refused> cases = {
      {"", "it isn't a Dovrin invite"},
      {"dovrin:join?host=h&port=1&token=t", "it isn't a Dovrin invite"},
      {"dovrin://join", "it isn't a Dovrin invite"},
      {"https://join?host=h&port=1&token=t", "it isn't a Dovrin invite"},
      {"dovrinx://join?host=h&port=1&token=t", "it isn't a Dovrin invite"},
      {"dovrin://open?host=h&port=1&token=t", "it isn't a Dovrin invite"},
      {"dovrin://?host=h&port=1&token=t", "it isn't a Dovrin invite"},
      {"dovrin://join/x?host=h&port=1&token=t", "it isn't a Dovrin invite"},
      {"dovrin://join?", "it has no server address"},
      {join("host=&port=1&token=t"), "it has no server address"},
      {join("port=1&token=t"), "it has no server address"},
      {join("host=[::1]&port=1&token=t"), "its server address is not valid"},
      {join("host=-h&port=1&token=t"), "its server address is not valid"},
      {join("host=.h&port=1&token=t"), "its server address is not valid"},
      {join("host=a_b&port=1&token=t"), "its server address is not valid"},
      {join("host=fe80::1%25eth0&port=1&token=t"), "its server address is not valid"},
      {join("host=" + std::string(254, 'h') + "&port=1&token=t"), "its server address is not valid"},
      {join("host=h%00&port=1&token=t"), "its server address is not valid"},
      {join("host=h&host=h&port=1&token=t"), "its server address is not valid"},
      {join("host=h&token=t"), "it has no port"},
      {join("host=h&port=0&token=t"), "its port is not valid"},
      {join("host=h&port=65536&token=t"), "its port is not valid"},
      {join("host=h&port=+80&token=t"), "its port is not valid"},
      {join("host=h&port=%2080&token=t"), "its port is not valid"},
      {join("host=h&port=&token=t"), "its port is not valid"},
      {join("host=h&port=000080&token=t"), "its port is not valid"},
      {join("host=h&port=1"), "it has no token"},
      {join("host=h&port=1&token="), "it has no token"},
      {join("host=h&port=1&token=" + std::string(257, 'k')), "its token is not valid"},
      {join("host=h&port=1&token=a%20b"), "its token is not valid"},
      {join("host=h&port=1&token=a%0Ab"), "its token is not valid"},
      {join("host=h&port=1&token=a%C2%A0b"), "its token is not valid"},
      {join("host=h&port=1&token=a%7Fb"), "its token is not valid"},
      {join("host=h&port=1&token=t&token=t"), "its token is not valid"},
      {join("host=h&port=1&token=t&name=%zz"), "its name is not valid"},
      {join("host=h&port=1&token=t&name=%C3"), "its name is not valid"},
      {join("host=h&port=1&token=t&server=%FF"), "its server name is not valid"},
      {join("host=h&port=1&token=t&server=%4"), "its server name is not valid"},
      // Errors come in the order of the steps: an early key's bad value wins over a missing host.
      {join("name=%zz"), "its name is not valid"},
      {join("port=x&token=t"), "it has no server address"},
  };
  for (const auto& c : cases) {
    auto parsed = invite::parse(c.link);
    // A link that parses has no error to read, so the test must stop here before error() is
    // called.
    ASSERT_FALSE(parsed) << c.link;
    EXPECT_EQ(parsed.error().text(), c.reason) << c.link;
  }
}

TEST(InviteParse, LengthLimitAfterTrimming) {
  std::string base = join("host=h&port=1&token=t&x=");
  // The unknown key x pads the link without changing its meaning: the base has 38 bytes, so 2010
  // more reach exactly 2048.
  std::string exact = base + std::string(invite::max_link_bytes - base.size(), 'x');
  ASSERT_EQ(exact.size(), 2048u);
  // With two blanks in front and a newline behind, the input has 2051 bytes and still parses,
  // because the limit applies to the trimmed link.
  EXPECT_TRUE(invite::parse("  " + exact + "\n"));
  auto too_long = invite::parse(exact + "x");
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().text(), "it is too long");
  // Too long wins whatever the link holds.
  EXPECT_EQ(invite::parse(std::string(2049, '%')).error().text(), "it is too long");
}

TEST(InviteParts, HostPortAndFieldNames) {
  EXPECT_TRUE(invite::valid_host("192.168.0.1"));
  EXPECT_TRUE(invite::valid_host(std::string(253, 'a')));
  EXPECT_FALSE(invite::valid_host(std::string(254, 'a')));
  EXPECT_FALSE(invite::valid_host("a b"));
  EXPECT_TRUE(invite::valid_host(""));  // emptiness is the caller's "missing"

  EXPECT_EQ(invite::parse_port("00080"), 80);
  EXPECT_EQ(invite::parse_port("65535"), 65535);
  EXPECT_EQ(invite::parse_port("1"), 1);
  // 99999 has five digits but exceeds 65535, and 123456 has too many digits. Signs, blanks and the
  // 0x prefix show that nothing but decimal digits is taken. Zero is refused however many digits
  // spell it.
  for (std::string_view bad : {"", "0", "00000", "65536", "99999", "123456", "-1", " 1", "1 ", "0x10"}) {
    EXPECT_EQ(invite::parse_port(bad), std::nullopt) << bad;
  }

  EXPECT_EQ(invite::field_name("host"), "server address");
  EXPECT_EQ(invite::field_name("port"), "port");
  EXPECT_EQ(invite::field_name("token"), "token");
  EXPECT_EQ(invite::field_name("name"), "name");
  EXPECT_EQ(invite::field_name("server"), "server name");
  EXPECT_EQ(invite::field_name("anything"), "server name");

  // The outer parentheses keep the macro from splitting its arguments at the comma inside the
  // braces. TooLong concerns the whole link, so its text needs no key.
  EXPECT_EQ((InviteError{InviteError::Kind::Missing, "port"}).text(), "it has no port");
  EXPECT_EQ((InviteError{InviteError::Kind::TooLong, {}}).text(), "it is too long");
}

}  // namespace
}  // namespace dovrin::appcore
