// The View and Levels records: their JSON text (number forms, escapes, null, left-out members) and
// their equality, and the page's copy of the same contract in frontend/src/store/view.ts.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/view/levels.h"
#include "desktop/view/records.h"
#include "desktop/view/view.h"

namespace dovrin::view {
namespace {

namespace members = proto::members;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

template <typename T>
std::string json(const T& record) {
  return members::encode_document(record);
}

std::string json(const View& v) {
  std::string out;
  v.serialize(out);
  return out;
}

ChatView line() {
  ChatView c;
  c.id = 9;
  c.from = "ann";
  c.avatar = 3;
  c.text = "hi";
  c.ts_ms = 1700000000000;
  return c;
}

TEST(ViewRecords, LeftOutMembersAreAbsentKeysNotNullOrFalse) {
  ChatView bare = line();
  EXPECT_EQ(json(bare), R"({"id":9,"from":"ann","avatar":3,"mine":false,"previews":[],"files":[],"text":"hi",)"
                        R"("tsMs":1700000000000,"mentionsMe":false,"reply":null,"edited":false,"deleted":false})");

  ChatView full = bare;
  full.person = 4;
  full.reactions = {ReactionView{.emoji = "👍", .people = {4, 5}, .mine = true}};
  full.pinned = true;
  EXPECT_EQ(json(full),
            R"({"id":9,"from":"ann","avatar":3,"person":4,"mine":false,"previews":[],"files":[],"text":"hi",)"
            R"("tsMs":1700000000000,"mentionsMe":false,"reply":null,"edited":false,"deleted":false,)"
            R"("reactions":[{"emoji":"👍","people":[4,5],"mine":true}],"pinned":true})");

  ChatView notice;
  EXPECT_NE(json(notice).find(R"("id":0,"from":null,"avatar":0,"mine")"), std::string::npos);

  UserView user;
  user.id = 2;
  user.name = "bo";
  EXPECT_EQ(json(user).find("avatarPhoto"), std::string::npos);
  user.avatar_photo = "00112233445566778899aabbccddeeff";
  EXPECT_NE(json(user).find(R"("personId":null,"avatarPhoto":"00112233445566778899aabbccddeeff"})"), std::string::npos);
  PersonView person;
  person.id = 1;
  person.name = "p";
  EXPECT_EQ(json(person), R"({"id":1,"name":"p","avatar":0,"online":false})");

  // The View's own avatarPhoto is written also when empty; an unknown search-hit person is null.
  EXPECT_NE(json(View{}).find(R"("avatarPhoto":"",)"), std::string::npos);
  SearchResultView hit;
  hit.channel_id = 1;
  hit.highlights = {{0, 5}, {12, 17}};
  const std::string hit_json = json(hit);
  EXPECT_EQ(hit_json.substr(0, 28), R"({"channelId":1,"person":null)") << hit_json;
  EXPECT_NE(hit_json.find(R"("highlights":[[0,5],[12,17]]})"), std::string::npos) << hit_json;
}

TEST(ViewRecords, TextsEscapeOnlyQuotesBackslashesAndControls) {
  const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {"say \"hi\"\nnow", R"("say \"hi\"\nnow")"},
      {"a\\b/c", R"("a\\b/c")"},
      {std::string("\b\t\f\r\x01\x1f\x7f", 7), "\"\\b\\t\\f\\r\\u0001\\u001f\x7f\""},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"Grüße 🎉 </script>", R"("Grüße 🎉 </script>")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json(EditingView{.id = 1, .text = c.text}), R"({"id":1,"text":)" + c.written + "}") << c.text;
  }
}

TEST(ViewRecords, FloatsAreShortestDigitsWholeValuesKeepOneDecimalNonFiniteIsNull) {
  const struct {
    float value;
    std::string written;
  } cases[] = {
      {0.6f, "0.6"},
      {-70.0f, "-70.0"},
      {2.0f, "2.0"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {0.1f, "0.1"},
      {1.0f / 3.0f, "0.33333334"},
      {kNaN, "null"},
      {kInf, "null"},
      {-kInf, "null"},
      {16777216.0f, "16777216.0"},
  };
  for (const auto& c : cases) {
    UserView u;
    u.volume = c.value;
    const std::string text = json(u);
    EXPECT_NE(text.find("\"volume\":" + c.written + ","), std::string::npos) << text;
  }
  Levels levels;
  levels.speakers = {{7, -42.0f}, {8, kInf}};
  EXPECT_EQ(json(levels), R"({"preDb":-100.0,"postDb":-100.0,"postFrameDb":-100.0,"transmitting":false,)"
                          R"("speakers":[[7,-42.0],[8,null]]})");
}

TEST(ViewRecords, FreshViewWritesEveryMemberWithTheConstants) {
  const std::string text = json(View{});
  for (const char* part : {
           R"({"version":"0.14.1","screen":"connect","conn":{"kind":"idle","attempt":null,"retryInSecs":null},)",
           R"("channels":[],"users":[],"mePerson":null,"people":[],)",
           R"("vadMinDb":-70.0,"vadMaxDb":-10.0,)",
           R"("attenMinDb":6.0,"attenMaxDb":100.0,"nsUnavailable":[],"maxGain":2.0,)",
           R"("error":null,"settingsKept":null,"me":null,)",
           R"("chatMaxChars":2000,)",
           R"("fileMaxBytes":26214400,"filesPerMessage":5,"previewMaxBytes":8388608,)",
           R"("camera":{"state":"off","device":null,"quality":null,"error":null,"cameras":null,"permission":null},)",
           R"("nativeVideoSupported":true,)",
           R"("pttKey":null,"pttKeyActive":false,"pttKeyError":null})",
       }) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n in " << text;
  }
  EXPECT_EQ(text.find(' '), std::string::npos);
  CameraView listed;
  listed.cameras.emplace();
  EXPECT_NE(json(listed).find(R"("cameras":[],)"), std::string::npos);
}

TEST(ViewRecords, EqualityIsMemberByMemberWithNumericFloats) {
  View a;
  View b;
  EXPECT_EQ(a, b);

  b.sound_volume = -0.0f;
  EXPECT_EQ(a, b) << "0.0 equals -0.0";

  b.sound_volume = kNaN;
  EXPECT_NE(b, b) << "a NaN equals nothing, itself included";
  b.sound_volume = 0.0f;

  // A difference deep inside lists and sub-records, and in a member the JSON leaves out.
  a.chat = {line()};
  b.chat = {line()};
  EXPECT_EQ(a, b);
  b.chat[0].pinned = true;
  EXPECT_NE(a, b);
  b.chat[0].pinned = false;
  a.search.emplace();
  a.search->results.emplace_back();
  a.search->results[0].line = line();
  a.search->results[0].highlights = {{0, 2}};
  b.search = a.search;
  EXPECT_EQ(a, b);
  b.search->results[0].highlights[0][1] = 3;
  EXPECT_NE(a, b);
  b.search = std::nullopt;
  EXPECT_NE(a, b);

  b = a;
  b.ptt_key_error = "";
  EXPECT_NE(a, b) << "an empty text differs from none";
  b = a;
  b.test.robotic = {false};
  EXPECT_NE(a, b);
  b = a;
  b.test.level_db = kNaN;
  EXPECT_NE(b, b);

  Levels x;
  Levels y;
  y.speakers = {{7, -0.0f}};
  x.speakers = {{7, 0.0f}};
  EXPECT_EQ(x, y);
  y.speakers = {{8, 0.0f}};
  EXPECT_NE(x, y);
  y.speakers = {{7, 0.0f}, {8, 0.0f}};
  EXPECT_NE(x, y);
}

TEST(ViewRecords, StatsDebugText) {
  EXPECT_EQ(stats_debug_text(std::nullopt), "None");
  EXPECT_EQ(stats_debug_text(StatsView{
                .ns_mode = "light", .aec = Aec::Active, .input_rate = 48000, .output_rate = 48000, .rx_dropped = 0}),
            R"(Some(StatsView { ns_mode: Some("light"), aec: Some("active"), input_rate: Some(48000), )"
            R"(output_rate: Some(48000), rx_dropped: 0 }))");
  StatsView odd;
  odd.ns_mode = "a\"b\\";
  odd.rx_dropped = 12;
  EXPECT_EQ(stats_debug_text(odd),
            R"(Some(StatsView { ns_mode: Some("a\"b\\"), aec: None, input_rate: None, output_rate: None, )"
            R"(rx_dropped: 12 }))");
}

// ------------------------------------------------------------------------------------------------
// The page's view.ts declares the same records: key order, "?:" for the left-out members, "| null"
// for the members written as null.

struct Key {
  std::string name;
  bool left_out = false;
  bool nullable = false;
  bool operator==(const Key&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Key& k) {
  return os << k.name << (k.left_out ? "?" : "") << (k.nullable ? " | null" : "");
}

template <typename T, typename M>
Key key_of(const members::Field<T, M>& f) {
  const bool left_out = f.presence == members::Presence::Optional || f.presence == members::Presence::Defaulted;
  return {std::string(f.name), left_out, members::IsOptional<M>::value && !left_out};
}

template <typename T>
std::pair<std::string, std::vector<Key>> table_keys() {
  std::vector<Key> keys;
  std::apply([&](const auto&... f) { (keys.push_back(key_of(f)), ...); }, members::Table<T>::fields);
  return {std::string(members::Table<T>::name), keys};
}

// Every `export interface X { ... }` of the file, its members in order.
std::map<std::string, std::vector<Key>> page_interfaces() {
  const std::string path = std::string(std::getenv("DOVRIN_SOURCE_DIR")) + "/frontend/src/store/view.ts";
  std::ifstream file(path);
  EXPECT_TRUE(file) << path;
  std::map<std::string, std::vector<Key>> out;
  const std::regex open(R"(^export interface (\w+) \{$)");
  const std::regex member(R"(^  (\w+)(\??): (.*);$)");
  std::string current;
  for (std::string text; std::getline(file, text);) {
    std::smatch m;
    if (std::regex_match(text, m, open)) {
      current = m[1];
      out[current];
    } else if (text == "}") {
      current.clear();
    } else if (!current.empty() && std::regex_match(text, m, member)) {
      const std::string type = m[3];
      out[current].push_back({m[1], m[2] == "?", type.ends_with("| null")});
    }
  }
  return out;
}

TEST(ViewRecords, KeysMatchThePagesViewTs) {
  const auto page = page_interfaces();
  const std::pair<std::string, std::vector<Key>> ours[] = {
      table_keys<View>(),         table_keys<ConnView>(),          table_keys<InviteView>(),
      table_keys<ChannelView>(),  table_keys<UserView>(),          table_keys<PersonView>(),
      table_keys<PreviewView>(),  table_keys<FileView>(),          table_keys<ReplyView>(),
      table_keys<ReactionView>(), table_keys<ChatView>(),          table_keys<ReplyingView>(),
      table_keys<EditingView>(),  table_keys<JumpView>(),          table_keys<SearchResultView>(),
      table_keys<SearchView>(),   table_keys<PinsView>(),          table_keys<UploadView>(),
      table_keys<DownloadView>(), table_keys<NsUnavailableView>(), table_keys<StatsView>(),
      table_keys<TestView>(),     table_keys<ShareView>(),         table_keys<CameraDeviceView>(),
      table_keys<CameraView>(),   table_keys<NotificationsView>(), table_keys<Levels>(),
  };
  for (const auto& [name, keys] : ours) {
    auto it = page.find(name);
    ASSERT_NE(it, page.end()) << name << " is not declared in view.ts";
    EXPECT_EQ(keys, it->second) << name;
  }
  EXPECT_EQ(std::tuple_size_v<decltype(members::Table<View>::fields)>, 86u);
}

}  // namespace
}  // namespace dovrin::view
