// The golden table of every server message kind (tests/proto/golden/server_msgs.txt).

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "proto/control.h"

namespace dovrin::proto::control {
namespace {

// The object and array fields hold the two wire forms of one message, stored without a line
// ending.
struct Golden {
  std::string kind, object, array, render;
};

// A file that cannot be opened reads as no lines and gives an empty table, which the test's first
// assertion rejects.
std::vector<Golden> load_table() {
  const char* root = std::getenv("DOVRIN_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : DOVRIN_TEST_SOURCE_DIR) + "/tests/proto/golden/server_msgs.txt");
  std::vector<Golden> out;
  std::map<std::string, std::string> block;
  std::string line;
  // The emptiness check lets runs of blank lines pass without adding rows. A key absent from a
  // block becomes an empty string.
  const auto flush = [&] {
    if (!block.empty()) out.push_back({block["kind"], block["object"], block["array"], block["render"]});
    block.clear();
  };
  while (std::getline(in, line)) {
    if (line.starts_with("#")) continue;
    if (line.empty()) {
      flush();
      continue;
    }
    // Splits at the first separator only, so "render: a: b" stores "a: b" under "render".
    const auto colon = line.find(": ");
    if (colon != std::string::npos) block[line.substr(0, colon)] = line.substr(colon + 2);
  }
  // Stores the last block when no blank line follows it.
  flush();
  return out;
}

TEST(GoldenServerMessages, BothFormsReadRenderAndWriteBack) {
  const auto table = load_table();
  ASSERT_FALSE(table.empty()) << "golden table not found";
  std::set<std::string> kinds;
  for (const auto& g : table) {
    SCOPED_TRACE(g.kind);
    kinds.insert(g.kind);
    auto from_object = decode_line(g.object);
    ASSERT_TRUE(from_object) << from_object.error().text();
    // The added ending checks that decoding accepts CRLF, while the object form above is decoded
    // with no ending.
    auto from_array = decode_line(g.array + "\r\n");
    ASSERT_TRUE(from_array) << from_array.error().text();
    EXPECT_EQ(*from_object, *from_array);
    EXPECT_EQ(kind_name(*from_object), g.kind);
    EXPECT_EQ(render(*from_object), g.render);
    EXPECT_EQ(encode_line(*from_object, members::Form::Object).value(), g.object + "\n");
    EXPECT_EQ(encode_line(*from_object, members::Form::Array).value(), g.array + "\n");
  }
  const auto& names = members::KindNames<ServerMsg>::names;
  // Comparing sets fails both for a kind without a row and for a row with an unlisted kind.
  EXPECT_EQ(kinds, std::set<std::string>(names.begin(), names.end())) << "the table covers every kind";
}

}  // namespace
}  // namespace dovrin::proto::control
