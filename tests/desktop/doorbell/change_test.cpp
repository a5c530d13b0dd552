// A View said as a change against the one a page holds: what the page rebuilds from it is the View the
// slot holds, and the change carries about what changed, not the whole chat.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "desktop/doorbell/change.h"
#include "desktop/doorbell/doorbell.h"
#include "desktop/shell/headless_shell.h"
#include "proto/json.h"
#include "tests/desktop/doorbell/page_change.h"

namespace dovrin::desktop::doorbell {
namespace {

namespace json = proto::json;

std::expected<void, std::string> write_snapshot(const std::string& value, std::string& out) {
  out += value;
  return {};
}

// What the page does with a `latest` reply (BRIDGE.md): a record form's value as it is; a change form
// applied to the held View.
json::Value rebuilt(const json::Value& held, std::string_view reply_text) {
  const json::Value reply = *json::parse(reply_text);
  if (const json::Value* value = reply.find("value")) return *value;
  auto applied = testing::apply_change(held, reply);
  EXPECT_TRUE(applied) << applied.error();
  return applied ? std::move(*applied) : json::Value();
}

std::string line(int id, std::string_view text, std::string_view reactions = "") {
  std::string out = R"({"id":)" + std::to_string(id) +
                    R"(,"from":"Ada","avatar":0,"mine":false,"previews":[],"files":[],"text":")" + std::string(text) +
                    R"(","tsMs":1766000000000,"mentionsMe":false,"reply":null,"edited":false,"deleted":false)";
  if (!reactions.empty()) out += R"(,"reactions":)" + std::string(reactions);
  return out + "}";
}

std::string view(const std::vector<std::string>& lines, std::string_view typing = "[]") {
  std::string chat = "[";
  for (const std::string& l : lines) chat += (chat.size() > 1 ? "," : "") + l;
  chat += "]";
  return R"({"version":"0.14.1","screen":"main","people":[{"id":1,"name":"Ada","avatar":0,"online":true}],"chat":)" +
         chat + R"(,"typing":)" + std::string(typing) + R"(,"chatSeq":)" + std::to_string(lines.size()) +
         R"(,"search":null})";
}

std::vector<std::string> lines(int from, int to) {
  std::vector<std::string> out;
  for (int id = from; id <= to; ++id) out.push_back(line(id, "line number " + std::to_string(id) + " of a busy chat"));
  return out;
}

TEST(ChangeTest, ThePageRebuildsExactlyTheViewTheSlotHoldsFromAChangeOfAboutWhatChanged) {
  const std::string held = view(lines(1, 40));
  struct Case {
    std::string name;
    std::string next;
    std::string rows;  // the reply's "rows" as the shell should write them
    std::string change;
  };
  std::vector<std::string> edited = lines(1, 40);
  edited[9] = line(10, "line number 10, edited");
  std::vector<std::string> reacted = lines(1, 40);
  reacted[39] = line(40, "line number 40 of a busy chat", R"([{"emoji":"👍","people":[1],"mine":false}])");
  std::vector<std::string> removed = lines(1, 40);
  removed.erase(removed.begin() + 19);
  std::vector<std::string> slid = lines(2, 41);
  const Case cases[] = {
      {"a line added at the end", view(lines(1, 41)),
       R"({"chat":[[0,40],)" + line(41, "line number 41 of a busy chat") + "]}", R"({"chatSeq":41})"},
      {"the window slid by one line", view(slid),
       R"({"chat":[[1,39],)" + line(41, "line number 41 of a busy chat") + "]}", "{}"},
      {"a line edited", view(edited), R"({"chat":[[0,9],)" + edited[9] + ",[10,30]]}", "{}"},
      {"a line reacted to", view(reacted), R"({"chat":[[0,39],)" + reacted[39] + "]}", "{}"},
      {"a line removed", view(removed), R"({"chat":[[0,19],[20,20]]})", R"({"chatSeq":39})"},
      {"only a small member changed", view(lines(1, 40), "[1]"), "{}", R"({"typing":[1]})"},
      {"nothing changed (a hello)", held, "{}", "{}"},
  };
  const json::Value held_value = *json::parse(held);
  for (const Case& c : cases) {
    HeadlessShell shell;
    Doorbell bell;
    ring(shell, bell.state, held, write_snapshot);
    ring(shell, bell.state, c.next, write_snapshot);
    const std::string reply = latest("state", 1, bell);
    EXPECT_EQ(reply, R"({"seq":2,"base":1,"change":)" + c.change + R"(,"rows":)" + c.rows + "}") << c.name;
    EXPECT_EQ(json::to_string(rebuilt(held_value, reply)), json::to_string(*json::parse(c.next))) << c.name;
    EXPECT_LT(reply.size(), c.next.size() / 4) << c.name;
  }
}

// Whole, as before, wherever the shell cannot know what the page holds or cannot say the View as a
// change: the first pull, a `seen` it no longer keeps or never had, a page ahead of it, a View whose
// members differ from the held one's, and a change no shorter than the View.
TEST(ChangeTest, AViewTravelsWholeWhereNoChangeCanBeSaid) {
  HeadlessShell shell;
  Doorbell bell;
  // Two more snapshots than the slot keeps before the newest: the first of them is no longer kept.
  constexpr std::uint64_t kNewest = Slot::kKeptBases + 2;
  std::vector<std::string> texts;
  for (std::uint64_t n = 1; n <= kNewest; ++n) texts.push_back(view(lines(1, 10 + static_cast<int>(n))));
  for (const std::string& t : texts) ring(shell, bell.state, t, write_snapshot);
  const std::string record = R"({"seq":)" + std::to_string(kNewest) + R"(,"value":)" + texts.back() + "}";
  struct Case {
    std::string name;
    std::uint64_t seen;
    bool whole;
  };
  const Case cases[] = {
      {"the first pull", 0, true},
      {"a seen older than the kept snapshots", 1, true},
      {"the oldest kept snapshot", 2, false},
      {"the snapshot before the newest", kNewest - 1, false},
      {"a seen the slot never had", kNewest + 3, true},
  };
  for (const Case& c : cases) {
    const std::string reply = latest("state", c.seen, bell);
    if (c.whole) {
      EXPECT_EQ(reply, record) << c.name;
    } else {
      const std::string head = R"({"seq":)" + std::to_string(kNewest) + R"(,"base":)" + std::to_string(c.seen) + ",";
      EXPECT_EQ(reply.rfind(head, 0), 0u) << c.name << ": " << reply;
      EXPECT_EQ(json::to_string(rebuilt(*json::parse(texts[c.seen - 1]), reply)),
                json::to_string(*json::parse(texts.back())))
          << c.name;
    }
  }
  EXPECT_EQ(latest("state", kNewest, bell), "null");

  // Members that differ by name or order, a text that is no object, a change as long as the View.
  const std::string other = R"({"version":"0.14.1","screen":"connect"})";
  const std::string pairs[][2] = {
      {view(lines(1, 3)),
       R"({"screen":"main","version":"0.14.1","people":[],"chat":[],"typing":[],"chatSeq":0,"search":null})"},
      {view(lines(1, 3)), other},
      {"[1,2]", "[1,2,3]"},
      {R"({"a":1})", R"({"a":2})"},
  };
  for (const auto& [first, second] : pairs) {
    Doorbell fresh;
    ring(shell, fresh.state, first, write_snapshot);
    ring(shell, fresh.state, second, write_snapshot);
    EXPECT_EQ(latest("state", 1, fresh), R"({"seq":2,"value":)" + second + "}") << second;
  }
}

// Each window pulls on its own: two pages that hold different Views both rebuild the newest.
TEST(ChangeTest, PagesHoldingDifferentViewsEachRebuildTheNewest) {
  HeadlessShell shell;
  Doorbell bell;
  const std::string first = view(lines(1, 20));
  const std::string second = view(lines(1, 21), "[1]");
  const std::string third = view(lines(2, 22));
  for (const std::string* t : {&first, &second, &third}) ring(shell, bell.state, *t, write_snapshot);
  for (const auto& [seen, held] : {std::pair{1u, &first}, std::pair{2u, &second}}) {
    const std::string reply = latest("state", seen, bell);
    EXPECT_EQ(json::to_string(rebuilt(*json::parse(*held), reply)), json::to_string(*json::parse(third))) << seen;
  }
}

// A record that appears twice, escapes and nested lists inside a record: the snapshot's records are
// found by the text's own structure, not by scanning for brackets.
TEST(ChangeTest, RecordsAreFoundByTheTextsStructure) {
  const Snapshot s = Snapshot::index(
      R"({"a":"x\"],[{","chat":[{"id":1,"t":"}]\\"},{"id":1,"t":"}]\\"},{"l":[[1,2],{"b":[]}]}],"n":[1,{"id":2}],"e":[]})");
  ASSERT_TRUE(s.indexed());
  ASSERT_EQ(s.members().size(), 4u);
  EXPECT_EQ(s.at(s.members()[0].value), R"("x\"],[{")");
  EXPECT_FALSE(s.members()[0].records);
  ASSERT_TRUE(s.members()[1].records);
  ASSERT_EQ(s.members()[1].rows.size(), 3u);
  EXPECT_EQ(s.at(s.members()[1].rows[1]), R"({"id":1,"t":"}]\\"})");
  EXPECT_EQ(s.at(s.members()[1].rows[2]), R"({"l":[[1,2],{"b":[]}]})");
  EXPECT_FALSE(s.members()[2].records);  // a number among the records: not a list of records
  EXPECT_TRUE(s.members()[3].records);
  for (const std::string_view text : {"", "{", R"({"a":1)", R"({"a":})", R"({"a":1}x)", "[1]", R"({"a":"b)"}) {
    EXPECT_FALSE(Snapshot::index(std::string(text)).indexed()) << text;
  }

  // The same record twice in a row: the run follows the held list's order.
  const std::string held = R"({"chat":[{"n":0},{"n":0},{"n":1}],"x":0})";
  const std::string next = R"({"chat":[{"n":0},{"n":0},{"n":1},{"n":2}],"x":0})";
  auto reply = change_reply(2, Snapshot::index(next), 1, Snapshot::index(held));
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, R"({"seq":2,"base":1,"change":{},"rows":{"chat":[[0,3],{"n":2}]}})");
}

// The cases the page's tests read too (frontend/src/bridge/snapshot-change.test.ts): each View as the
// writer writes it, the change of the newest against the base is the reply the file holds, byte for
// byte, and it rebuilds the newest, byte for byte.
TEST(ChangeTest, TheSharedCasesGiveTheirRepliesAndRebuildTheNewest) {
  const char* source = std::getenv("DOVRIN_SOURCE_DIR");
  std::ifstream in(std::filesystem::path(source ? source : ".") / "tests/desktop/doorbell/change_cases.json");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto cases = json::parse(text);
  ASSERT_TRUE(cases && cases->is_array() && !cases->as_array().empty());
  for (const json::Value& c : cases->as_array()) {
    SCOPED_TRACE(c.find("name")->as_string());
    const std::string base = json::to_string(*c.find("base"));
    const std::string newest = json::to_string(*c.find("newest"));
    auto reply = change_reply(2, Snapshot::index(newest), 1, Snapshot::index(base));
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, json::to_string(*c.find("reply")));
    auto applied = testing::apply_change(*c.find("base"), *json::parse(*reply));
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_EQ(json::to_string(*applied), newest);
  }
}

}  // namespace
}  // namespace dovrin::desktop::doorbell
