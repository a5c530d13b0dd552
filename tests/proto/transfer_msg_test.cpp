/*
 * Fixes the line format of file transfers: requests are written and read back as objects, replies
 * are read from objects or arrays, and refusals are compared word for word. A message becomes one
 * line of JSON ended by a line feed, and decoding must give back an equal variant. Faults in the
 * syntax, the outer shape or the "type" tag carry a line and column; faults in the members of a
 * known kind are reported without a place.
 */
#include "proto/transfer_msg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dovrin::proto::transfer {
namespace {

TEST(TransferMsg, WritesEveryMemberInDeclarationOrder) {
  const std::vector<std::pair<TransferMsg, std::string>> cases = {
      {request::Upload{7, 3, "a.txt", 5, "text/plain"},
       R"({"type":"Upload","session_id":7,"channel_id":3,"name":"a.txt","size":5,"mime":"text/plain"})"},
      {request::Upload{}, R"({"type":"Upload","session_id":0,"channel_id":0,"name":"","size":0,"mime":""})"},
      {request::Download{7, 42}, R"({"type":"Download","session_id":7,"file_id":42})"},
      {request::UploadAvatar{4294967295u, 131072, "image/png"},
       R"({"type":"UploadAvatar","session_id":4294967295,"size":131072,"mime":"image/png"})"},
      {request::RemoveAvatar{9}, R"({"type":"RemoveAvatar","session_id":9})"},
      {request::AvatarPhoto{1, 2, ""}, R"({"type":"AvatarPhoto","session_id":1,"person_id":2,"hash":""})"},
      {request::Upload{1, 2, "\"q\"\t\u00e9\x01", 18446744073709551615u, "m"},
       "{\"type\":\"Upload\",\"session_id\":1,\"channel_id\":2,\"name\":\"\\\"q\\\"\\t\u00e9\\u0001\","
       "\"size\":18446744073709551615,\"mime\":\"m\"}"},
  };
  for (const auto& [msg, line] : cases) {
    const auto written = control::encode_line(msg);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, line + "\n");
    const auto read = decode_request(*written);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, msg);
  }
}

struct ReplyCase {
  std::string line;
  std::string answer;  // the rendering, or the error text
};

// Folds success and failure into one string, so that accepted and refused lines can share a table
// type. A line accepted by mistake then shows its rendering in the failure message.
std::string answer(std::string_view line) {
  const auto reply = decode_reply(line);
  return reply ? render(*reply) : reply.error().text();
}

TEST(TransferReply, ReadsBothFormsAndRenders) {
  const std::vector<ReplyCase> cases = {
      {R"({"type":"Ready"})", "Ready"},
      {R"({"type":"Ready","x":1})", "Ready"},
      {R"(["Ready"])", "Ready"},
      {"{\"type\":\"Ready\"}\n\n", "Ready"},
      {R"({"type":"Uploaded","file_id":42})", "Uploaded { file_id: 42 }"},
      {"{\"type\":\"Uploaded\",\"file_id\":42}\r\n", "Uploaded { file_id: 42 }"},
      {R"({"file_id":42,"extra":{"a":[null]},"type":"Uploaded"})", "Uploaded { file_id: 42 }"},
      {R"(["Uploaded",18446744073709551615])", "Uploaded { file_id: 18446744073709551615 }"},
      {R"({"type":"Sending","name":"a\nb.txt","size":0,"mime":"text/plain"})",
       R"(Sending { name: "a\nb.txt", size: 0, mime: "text/plain" })"},
      {R"(["Sending","",131073,""])", R"(Sending { name: "", size: 131073, mime: "" })"},
      {R"({"type":"Refused","message":"too big \"really\" e\u0301"})",
       R"(Refused { message: "too big \"really\" e\u{301}" })"},
      {R"({"type":"AvatarSet","hash":""})", R"(AvatarSet { hash: "" })"},
      {R"(["AvatarSet","0123456789abcdef0123456789abcdef"])",
       R"(AvatarSet { hash: "0123456789abcdef0123456789abcdef" })"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(c.line), c.answer) << c.line;
}

TEST(TransferReply, RefusesWithExactTexts) {
  const std::string kinds = "one of `Ready`, `Uploaded`, `Sending`, `Refused`, `AvatarSet`";
  const std::string prefix = "invalid control message: ";
  // A bad tag is placed at its closing quote: in {"type":"ready"} that is column 15. When several
  // members are missing, the first in declaration order is named, so a Sending with only "mime"
  // reports `name`. 18446744073709551616 is one too many for 64 bits and is read as floating
  // point, hence a type error and not a range error. Array lengths leave out the tag, so
  // ["Uploaded",1,2] has length 2, and too few and too many elements have different texts.
  const std::vector<ReplyCase> cases = {
      {R"({"type":"ready"})", "unknown variant `ready`, expected " + kinds + " at line 1 column 15"},
      {R"({"type":"READY"})", "unknown variant `READY`, expected " + kinds + " at line 1 column 15"},
      {R"(["Refuse","x"])", "unknown variant `Refuse`, expected " + kinds + " at line 1 column 9"},
      {"{}", "missing field `type` at line 1 column 2"},
      {"[]", "missing field `type` at line 1 column 2"},
      {R"({"type":"Ready","type":"Ready"})", "duplicate field `type` at line 1 column 23"},
      {R"({"type":5})", "invalid type: integer `5`, expected variant identifier at line 1 column 9"},
      {R"("Ready")",
       "invalid type: string \"Ready\", expected internally tagged enum TransferReply at line 1 column 7"},
      {"null", "invalid type: null, expected internally tagged enum TransferReply at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\r\n", "EOF while parsing a value at line 1 column 0"},
      {R"({"type":"Ready"} x)", "trailing characters at line 1 column 18"},
      {R"({"type":"Uploaded"})", "missing field `file_id`"},
      {R"({"type":"Sending","mime":"m"})", "missing field `name`"},
      {R"({"type":"Sending","name":"n","mime":"m"})", "missing field `size`"},
      {R"({"type":"Sending","name":"n","size":1})", "missing field `mime`"},
      {R"({"type":"Refused"})", "missing field `message`"},
      {R"({"type":"AvatarSet","other":"x"})", "missing field `hash`"},
      {R"({"type":"Uploaded","file_id":1,"file_id":2})", "duplicate field `file_id`"},
      {R"({"type":"Sending","name":"a","name":"b","size":1,"mime":"m"})", "duplicate field `name`"},
      {R"({"type":"Uploaded","file_id":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"type":"Uploaded","file_id":"1"})", "invalid type: string \"1\", expected u64"},
      {R"({"type":"Uploaded","file_id":1.0})", "invalid type: floating point `1.0`, expected u64"},
      {R"({"type":"Uploaded","file_id":18446744073709551616})",
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {R"({"type":"Sending","name":null,"size":1,"mime":"m"})", "invalid type: null, expected a string"},
      {R"(["Uploaded"])", "invalid length 0, expected struct variant TransferReply::Uploaded with 1 element"},
      {R"(["Sending","a",1])", "invalid length 2, expected struct variant TransferReply::Sending with 3 elements"},
      {R"(["Refused"])", "invalid length 0, expected struct variant TransferReply::Refused with 1 element"},
      {R"(["AvatarSet"])", "invalid length 0, expected struct variant TransferReply::AvatarSet with 1 element"},
      {R"(["Uploaded",1,2])", "invalid length 2, expected 1 element in sequence"},
      {R"(["Refused","a","b"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["Sending","a",1,"m",0])", "invalid length 4, expected 3 elements in sequence"},
      {R"(["Ready",1])", "invalid length 1, expected 0 elements in sequence"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(c.line), prefix + c.answer) << c.line;
}

TEST(TransferReply, RefusesLinesThatAreNotUtf8) {
  const auto reply = decode_reply("{\"type\":\"Refused\",\"message\":\"\xff\"}");
  ASSERT_FALSE(reply);
  // Only the presence of a place is checked here, not the wording or the column.
  EXPECT_TRUE(reply.error().error.position.has_value());
}

TEST(TransferReply, ReadsALongestLine) {
  // 65,536 bytes with the line feed: the longest reply line a client accepts.
  const std::string head = R"({"type":"Refused","message":")";
  const std::string tail = "\"}\n";
  // The filler takes what head and tail leave over: 65536 - 29 - 3 = 65504 characters, so the line
  // hits the limit exactly.
  const std::string line = head + std::string(max_reply_line - head.size() - tail.size(), 'r') + tail;
  ASSERT_EQ(line.size(), max_reply_line);
  const auto reply = decode_reply(line);
  ASSERT_TRUE(reply);
  // Comparing the length shows that the long message arrived whole and was not cut on the way.
  EXPECT_EQ(std::get<reply::Refused>(*reply).message.size(), max_reply_line - head.size() - tail.size());
}

TEST(TransferReply, WritesForTestServersInBothForms) {
  const TransferReply sending = reply::Sending{"f.txt", 5, "text/plain"};
  EXPECT_EQ(encode_reply(sending), "{\"type\":\"Sending\",\"name\":\"f.txt\",\"size\":5,\"mime\":\"text/plain\"}\n");
  // The array form drops the member names, so its meaning rests on the declaration order alone.
  // Without a form argument the object form is written.
  EXPECT_EQ(encode_reply(sending, members::Form::Array), "[\"Sending\",\"f.txt\",5,\"text/plain\"]\n");
  EXPECT_EQ(encode_reply(reply::Ready{}), "{\"type\":\"Ready\"}\n");
  EXPECT_EQ(kind_name(sending), "Sending");
  // The elements are wrapped in TransferReply because a braced list in a range-for needs one
  // common type.
  for (const TransferReply& r : {TransferReply(reply::Ready{}), TransferReply(reply::Uploaded{9}), sending,
                                 TransferReply(reply::Refused{"no"}), TransferReply(reply::AvatarSet{"h"})}) {
    for (auto form : {members::Form::Object, members::Form::Array}) {
      const auto back = decode_reply(encode_reply(r, form));
      ASSERT_TRUE(back) << back.error().text();
      // Comparing variants checks the kind as well as the members, so a reply decoded as another
      // kind would fail even with equal contents.
      EXPECT_EQ(*back, r);
    }
  }
}

}  // namespace
}  // namespace dovrin::proto::transfer
