/*
 * Checks how control messages are read from JSON lines, written back and rendered as debug text.
 * The decoding tests are tables of a line and one expected string, which is either the rendered
 * message or the error text, so they depend on the rendering that the last test pins down. The
 * encoding tests start from message values, compare the written line in many cases, and decode it
 * again to see that the same value returns. Lines come in two forms, an object with a "type"
 * member and an array that begins with the kind, and both must give equal messages. The tests
 * share only constants and helpers, so they can run in any order.
 */
#include "proto/control.h"

#include <gtest/gtest.h>

#include <string>

namespace dovrin::proto::control {
namespace {

// "OK <rendering>" or the error's JSON text (without the "invalid control message: " prefix).
std::string decode(std::string_view line) {
  // The "OK " prefix keeps a rendered message from being taken for an error text. On failure it
  // goes to the inner error, because the outer error's own text() adds the prefix that would
  // otherwise be repeated in each row.
  auto msg = decode_line(line);
  if (msg) return "OK " + render(*msg);
  return msg.error().error.text();
}

// The text of the unknown-kind error, names in backticks and in this fixed order. Adding, renaming
// or reordering a server kind changes the message and so has to be matched here.
const std::string all_kinds =
    "one of `Welcome`, `UserJoined`, `UserLeft`, `UserMoved`, `Pong`, `Error`, `Chat`, `ChatRejected`, "
    "`AvatarChanged`, `ChatHistory`, `LinkPreview`, `ShareStarted`, `ShareStopped`, `ShareRejected`, "
    "`WatchRejected`, `KeyframeNeeded`, `ResendFragments`, `ChannelsChanged`, `CameraStarted`, "
    "`CameraStopped`, `CameraRejected`, `CameraPaused`, `CameraResumed`, `FramesAcked`, `People`, "
    "`LtrRefreshNeeded`, `ReadStates`, `ReadState`, `NotifyPrefs`, `ChatEdited`, `ChatDeleted`, "
    "`ReactionChanged`, `SearchResults`, `TypingStarted`, `ServerRenamed`, `UserVoiceState`, "
    "`AvatarPhotoChanged`, `MessagePinned`, `Pins`";

// Holds its own strings rather than views, because several rows join their expected text at run
// time, for example from all_kinds or lone_user, and a view of such a temporary would dangle.
struct Case {
  std::string line;
  std::string expected;
};

// Goes on after a mismatch and prints the line that caused it, so one run shows each failing row
// of a table.
void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(decode(c.line), c.expected) << c.line;
}

// Shows where an error gets its position. Errors in the JSON itself and in finding the kind carry
// a line and column; errors in a member's value, such as a wrong nonce, do not. The kind may stand
// anywhere in an object but must come first in an array. Unknown members are skipped whatever they
// hold, while a repeated known member is refused even if both values are equal.
TEST(ControlDecode, FramingAndDispatch) {
  // Columns count from 1. The complete Pong object takes 25 characters, so a stray x after it is
  // reported at column 26, and the same text without its closing brace ends at column 24. For
  // numbers, 4294967296 is one more than a u32 holds and is refused as a value, while 1.0 and 1e3
  // are refused as a type although they are whole. In the array form the kind is not counted:
  // ["Pong",5,6] has length 2.
  check({
      {R"({"type":"Pong","nonce":5})", "OK Pong { nonce: 5 }"},
      {R"({"nonce":5,"type":"Pong"})", "OK Pong { nonce: 5 }"},
      {R"(["Pong",5])", "OK Pong { nonce: 5 }"},
      {"{\"type\":\"Pong\",\"nonce\":5}\r\n", "OK Pong { nonce: 5 }"},
      {"{\"type\":\"Pong\",\"nonce\":5}\n", "OK Pong { nonce: 5 }"},
      {"{\"type\":\"Pong\",\"nonce\":5}\r", "OK Pong { nonce: 5 }"},
      {"{\"type\":\"Pong\",\"nonce\":5}\n\n", "OK Pong { nonce: 5 }"},
      {" \t{\"type\":\"Pong\",\"nonce\":5}\t ", "OK Pong { nonce: 5 }"},
      {R"({"type":"Pong","nonce":5,"extra":[1,{"a":null}]})", "OK Pong { nonce: 5 }"},
      {R"({"type":"Pong","nonce":5}x)", "trailing characters at line 1 column 26"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\r\n", "EOF while parsing a value at line 1 column 0"},
      {"\"Pong\"", "invalid type: string \"Pong\", expected internally tagged enum ServerMsg at line 1 column 6"},
      {"5", "invalid type: integer `5`, expected internally tagged enum ServerMsg at line 1 column 1"},
      {"null", "invalid type: null, expected internally tagged enum ServerMsg at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {R"({"nonce":5})", "missing field `type` at line 1 column 11"},
      {"[]", "missing field `type` at line 1 column 2"},
      {R"({"type":"Pong","type":"Pong","nonce":5})", "duplicate field `type` at line 1 column 22"},
      {R"({"type":4})", "invalid type: integer `4`, expected variant identifier at line 1 column 9"},
      {R"([null])", "invalid type: null, expected variant identifier at line 1 column 5"},
      {R"({"type":"pong","nonce":5})", "unknown variant `pong`, expected " + all_kinds + " at line 1 column 14"},
      {R"({"type":"Pong","nonce":5,"nonce":5})", "duplicate field `nonce`"},
      {R"({"type":"Pong"})", "missing field `nonce`"},
      {R"({"type":"Pong","nonce":null})", "invalid type: null, expected u32"},
      {R"({"type":"Pong","nonce":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"type":"Pong","nonce":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"type":"Pong","nonce":1.0})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"type":"Pong","nonce":"5"})", "invalid type: string \"5\", expected u32"},
      {R"({"type":"Pong","nonce":1e3})", "invalid type: floating point `1000.0`, expected u32"},
      {R"(["Pong"])", "invalid length 0, expected struct variant ServerMsg::Pong with 1 element"},
      {R"(["Pong",5,6])", "invalid length 2, expected 1 element in sequence"},
      {R"({"type":"Pong","nonce":5)", "EOF while parsing an object at line 1 column 24"},
      // Scan errors come before member errors, member errors before trailing characters.
      {R"({"type":"Pong","nonce":"x",)", "EOF while parsing a value at line 1 column 27"},
      {R"({"type":"Pong","nonce":"x"} x)", "invalid type: string \"x\", expected u32"},
  });
  // The other rows see only the inner text, so this is the one check that the full error carries
  // its prefix.
  EXPECT_EQ(decode_line("").error().text(), "invalid control message: EOF while parsing a value at line 1 column 0");
}

// A default fills in for a member that is absent, not for one that is null: KeyframeNeeded without
// a stream means Screen, but "stream":null is an error. When several members are missing, the
// first in declaration order is named, so a CameraStarted with neither member complains about
// user_id and not quality.
TEST(ControlDecode, DefaultsAndEnumerations) {
  // An enumeration may be a plain string or a map with exactly one key whose value is null or an
  // empty map; two keys, no key or a value of 1 are refused. Spelling is exact, so "hd" is not
  // "Hd". For an array that is too short, the length in the error is the index of the first
  // required member not found: ["FramesAcked"] has nothing after its kind but reports 1, because
  // stream at index 0 has a default and frame at index 1 does not. Limits are tested at their
  // edge: 65535 fits a u16, 65536 does not.
  check({
      {R"({"type":"KeyframeNeeded"})", "OK KeyframeNeeded { stream: Screen }"},
      {R"(["KeyframeNeeded"])", "OK KeyframeNeeded { stream: Screen }"},
      {R"(["LtrRefreshNeeded"])", "OK LtrRefreshNeeded { stream: Screen }"},
      {R"({"type":"KeyframeNeeded","stream":null})", "invalid type: null, expected string or map"},
      {R"(["KeyframeNeeded","Camera","x"])", "invalid length 2, expected 1 element in sequence"},
      {R"({"type":"CameraStarted","user_id":3,"quality":"Hd"})", "OK CameraStarted { user_id: 3, quality: Hd }"},
      {R"({"type":"CameraStarted","user_id":3,"quality":{"Hd":null}})", "OK CameraStarted { user_id: 3, quality: Hd }"},
      {R"({"type":"CameraStarted","user_id":3,"quality":{"Hd":{}}})", "OK CameraStarted { user_id: 3, quality: Hd }"},
      {R"({"type":"CameraStarted","user_id":3,"quality":{"Hd":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"type":"CameraStarted","user_id":3,"quality":{}})", "invalid value: map, expected map with a single key"},
      {R"({"type":"CameraStarted","user_id":3,"quality":{"Sd":null,"Hd":null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"type":"CameraStarted","user_id":3,"quality":"hd"})", "unknown variant `hd`, expected `Sd` or `Hd`"},
      {R"({"type":"CameraStarted","user_id":3,"quality":["Hd"]})", "invalid type: sequence, expected string or map"},
      {R"({"type":"CameraStarted","user_id":3})", "missing field `quality`"},
      {R"({"type":"CameraStarted"})", "missing field `user_id`"},
      {R"({"type":"NotifyPrefs","prefs":[{"channel_id":1,"level":"loud"}]})",
       "unknown variant `loud`, expected one of `all`, `mentions`, `off`"},
      {R"({"type":"NotifyPrefs","prefs":[[4,"off"]]})",
       "OK NotifyPrefs { prefs: [NotifyPref { channel_id: 4, level: Off }] }"},
      {R"({"type":"ResendFragments","frame":7,"frags":[2,0,2]})",
       "OK ResendFragments { frame: 7, frags: [2, 0, 2], stream: Screen }"},
      {R"({"type":"ResendFragments","frags":[1]})", "missing field `frame`"},
      {R"(["ResendFragments",7])",
       "invalid length 1, expected struct variant ServerMsg::ResendFragments with 3 elements"},
      {R"(["ResendFragments",7,[65536]])", "invalid value: integer `65536`, expected u16"},
      {R"(["FramesAcked","Camera",65535])", "OK FramesAcked { stream: Camera, frame: 65535 }"},
      {R"(["FramesAcked",12])", "invalid type: integer `12`, expected string or map"},
      {R"(["FramesAcked"])", "invalid length 1, expected struct variant ServerMsg::FramesAcked with 2 elements"},
      {R"({"type":"ShareStarted","user_id":5,"fps":256})", "invalid value: integer `256`, expected u8"},
      {R"({"type":"CameraPaused","user_id":9,"user_id":9})", "duplicate field `user_id`"},
  });
}

// An optional member and a defaulted one differ on null. channel_id or person_id may be null,
// meaning none, but topic and the server's name are plain strings, so null is a type error there
// even though topic may be left out.
TEST(ControlDecode, DirectoryRecordsAndWelcome) {
  // The user that results when only the id and name are known. The object without further members,
  // the object with explicit nulls and the three-element array must each give exactly this value.
  const std::string lone_user =
      "UserInfo { id: 7, name: \"ann\", channel_id: None, avatar: 0, sharing: None, camera: None, person_id: None, "
      "self_muted: false, deafened: false, avatar_photo: \"\" }";
  // The object form may omit channel_id, but the array form may not: [7,"ann"] stops at index 2,
  // and a null has to hold the place. The same goes for UserMoved, where ["UserMoved",4] fails and
  // ["UserMoved",4,null] passes. Member names are matched by case, so "ID" counts as unknown and
  // is skipped, and the row fails only on the avatar, 256 being one too many for a u8. An error
  // inside a nested user or channel is passed up as it is, without saying which element it came
  // from.
  check({
      {R"({"type":"UserJoined","user":{"id":7,"name":"ann"}})", "OK UserJoined { user: " + lone_user + " }"},
      {R"({"type":"UserJoined","user":{"id":7,"name":"ann","channel_id":null,"sharing":null,"camera":null,"person_id":null}})",
       "OK UserJoined { user: " + lone_user + " }"},
      {R"({"type":"UserJoined","user":[7,"ann",null]})", "OK UserJoined { user: " + lone_user + " }"},
      {R"({"type":"UserJoined","user":[7,"ann"]})", "invalid length 2, expected struct UserInfo with 10 elements"},
      {R"({"type":"UserJoined","user":[7,"ann",null,0,null,null,null,false,false,"",1]})",
       "invalid length 11, expected 10 elements in sequence"},
      {R"({"type":"UserJoined","user":"ann"})", "invalid type: string \"ann\", expected struct UserInfo"},
      {R"({"type":"UserJoined","user":{"name":"ann"}})", "missing field `id`"},
      {R"({"type":"UserJoined","user":{"ID":1,"id":7,"name":"ann","avatar":256}})",
       "invalid value: integer `256`, expected u8"},
      {R"({"type":"ChannelsChanged","channels":[{"id":1,"name":"a","echo":false}]})",
       "OK ChannelsChanged { channels: [ChannelInfo { id: 1, name: \"a\", echo: false, kind: Voice, topic: \"\" }] }"},
      {R"({"type":"ChannelsChanged","channels":[[3,"e",true]]})",
       "OK ChannelsChanged { channels: [ChannelInfo { id: 3, name: \"e\", echo: true, kind: Voice, topic: \"\" }] }"},
      {R"({"type":"ChannelsChanged","channels":[{"id":1,"name":"a"}]})", "missing field `echo`"},
      {R"({"type":"ChannelsChanged","channels":[{"id":1,"name":"a","echo":false,"topic":null}]})",
       "invalid type: null, expected a string"},
      {R"({"type":"ChannelsChanged","channels":[{"id":1,"name":"a","echo":false,"kind":"Text"}]})",
       "unknown variant `Text`, expected `voice` or `text`"},
      {R"({"type":"People","people":[{"id":1,"name":"a","avatar":2}]})", "missing field `online`"},
      {R"({"type":"People","people":[[9,"p",2,true]]})",
       "OK People { people: [PersonInfo { id: 9, name: \"p\", avatar: 2, online: true, avatar_photo: \"\" }] }"},
      {R"({"type":"Welcome","user_id":1,"session_id":2,"udp_port":3,"channels":[],"users":[]})",
       "OK Welcome { user_id: 1, session_id: 2, udp_port: 3, channels: [], users: [], person_id: None, server_name: "
       "\"\" }"},
      {R"(["Welcome",1,2,3,[],[]])",
       "OK Welcome { user_id: 1, session_id: 2, udp_port: 3, channels: [], users: [], person_id: None, server_name: "
       "\"\" }"},
      {R"({"type":"Welcome","user_id":1,"udp_port":3,"channels":[]})", "missing field `session_id`"},
      {R"({"type":"Welcome","user_id":1,"session_id":2,"udp_port":65536,"channels":[],"users":[]})",
       "invalid value: integer `65536`, expected u16"},
      {R"({"type":"Welcome","user_id":1,"session_id":2,"udp_port":3,"channels":[],"users":[{"id":1}]})",
       "missing field `name`"},
      {R"({"type":"UserMoved","user_id":4})", "OK UserMoved { user_id: 4, channel_id: None }"},
      {R"(["UserMoved",4])", "invalid length 1, expected struct variant ServerMsg::UserMoved with 2 elements"},
      {R"(["UserMoved",4,null])", "OK UserMoved { user_id: 4, channel_id: None }"},
      {R"(["UserMoved",4,2])", "OK UserMoved { user_id: 4, channel_id: Some(2) }"},
      {R"({"type":"ServerRenamed","name":null})", "invalid type: null, expected a string"},
  });
}

// Chat messages grew many members with defaults, and these rows fix which ones a sender may leave
// out. A Chat without an id gets 0, and lists such as files and previews may be absent but not
// null.
TEST(ControlDecode, ChatKindsAndRecords) {
  // An entry built from its six required members, id to mine; the other ten take their defaults.
  // The object and array rows share it, which shows that the two forms agree.
  const std::string entry6 =
      "ChatEntry { id: 1, name: \"a\", avatar: 0, text: \"t\", ts_ms: 5, mine: false, previews: [], files: [], "
      "mentions: [], mentions_all: false, reply: None, edited_ts: None, deleted: false, reactions: [], pinned: false, "
      "person: None }";
  // A Chat array reports length 1 both when empty after the kind and when it holds only an id: the
  // id at index 0 has a default, and the sender at index 1 is the first member that must be there.
  // In the same way a reply given as [4] reports 2, since its person at index 1 may be missing but
  // its name at index 2 may not. An entry needs at least 6 elements and takes at most 16. A
  // repeated id is reported before the members that are missing.
  check({
      {R"({"type":"Chat","from":2,"channel_id":3,"text":"hi","ts_ms":9})",
       "OK Chat { id: 0, from: 2, channel_id: 3, text: \"hi\", ts_ms: 9, files: [], mentions: [], mentions_all: false, "
       "reply: None }"},
      {R"(["Chat"])", "invalid length 1, expected struct variant ServerMsg::Chat with 9 elements"},
      {R"(["Chat",5])", "invalid length 1, expected struct variant ServerMsg::Chat with 9 elements"},
      {R"(["Chat",5,2,3,"hi",9])",
       "OK Chat { id: 5, from: 2, channel_id: 3, text: \"hi\", ts_ms: 9, files: [], mentions: [], mentions_all: false, "
       "reply: None }"},
      {R"({"type":"Chat","channel_id":3,"ts_ms":9})", "missing field `from`"},
      {R"({"type":"Chat","from":2,"channel_id":3,"text":"hi","ts_ms":9,"files":null})",
       "invalid type: null, expected a sequence"},
      {R"({"type":"Chat","from":2,"channel_id":3,"text":"hi","ts_ms":9,"mentions_all":null})",
       "invalid type: null, expected a boolean"},
      {R"({"type":"Chat","from":2,"channel_id":3,"text":"hi","ts_ms":9,"reply":{"id":4,"name":"b","snippet":"s"}})",
       "OK Chat { id: 0, from: 2, channel_id: 3, text: \"hi\", ts_ms: 9, files: [], mentions: [], mentions_all: false, "
       "reply: Some(ReplyRef { id: 4, person: None, name: \"b\", snippet: \"s\", deleted: false }) }"},
      {R"({"type":"Chat","from":2,"channel_id":3,"text":"hi","ts_ms":9,"reply":[4]})",
       "invalid length 2, expected struct ReplyRef with 5 elements"},
      {R"({"type":"Chat","from":2,"channel_id":3,"text":"hi","ts_ms":9,"reply":"x"})",
       "invalid type: string \"x\", expected struct ReplyRef"},
      {R"({"type":"Chat","from":2,"channel_id":3,"text":"hi","ts_ms":9,"files":[{"id":1,"name":"f","size":3}]})",
       "missing field `mime`"},
      {R"({"type":"ChatRejected","message":"no"})",
       "OK ChatRejected { message: \"no\", history: false, edit: false, react: false, pin: false }"},
      {R"(["ChatRejected"])", "invalid length 0, expected struct variant ServerMsg::ChatRejected with 5 elements"},
      {R"({"type":"ChatHistory","channel_id":1,"messages":[{"id":1,"name":"a","avatar":0,"text":"t","ts_ms":5,"mine":false}],"more":false,"before":null})",
       "OK ChatHistory { channel_id: 1, messages: [" + entry6 +
           "], more: false, newer: false, around: None, before: None, after: None }"},
      {R"({"type":"ChatHistory","channel_id":1,"messages":[[1,"a",0,"t",5,false]],"more":true})",
       "OK ChatHistory { channel_id: 1, messages: [" + entry6 +
           "], more: true, newer: false, around: None, before: None, after: None }"},
      {R"({"type":"ChatHistory","channel_id":1,"messages":[[1,"a",0,"t",5]],"more":true})",
       "invalid length 5, expected struct ChatEntry with 16 elements"},
      {R"({"type":"ChatHistory","channel_id":1,"messages":[[1,"a",0,"t",5,false,[],[],[],false,null,null,false,[],false,null,0]],"more":true})",
       "invalid length 17, expected 16 elements in sequence"},
      {R"({"type":"ChatHistory","channel_id":1,"messages":[[]],"more":true})",
       "invalid length 0, expected struct ChatEntry with 16 elements"},
      {R"({"type":"ChatHistory","channel_id":1,"messages":[{}],"more":true})", "missing field `id`"},
      {R"({"type":"ChatHistory","channel_id":1,"messages":[{"id":1,"avatar":0,"ts_ms":5,"mine":false}],"more":true})",
       "missing field `name`"},
      {R"({"type":"ChatHistory","channel_id":1,"messages":[{"id":1,"id":1}],"more":true})", "duplicate field `id`"},
      {R"({"type":"ChatHistory","channel_id":1,"messages":[{"id":1,"name":"a","avatar":0,"text":"t","ts_ms":5,"mine":false,"previews":null}],"more":true})",
       "invalid type: null, expected a sequence"},
      {R"({"type":"ChatHistory","channel_id":1,"messages":[]})", "missing field `more`"},
      {R"(["LinkPreview",1,2])", "invalid length 2, expected struct variant ServerMsg::LinkPreview with 3 elements"},
      {R"(["LinkPreview",1,2,["u","t","d","s"]])",
       "OK LinkPreview { channel_id: 1, message_id: 2, preview: Preview { url: \"u\", title: \"t\", description: "
       "\"d\", "
       "site_name: \"s\", image: None } }"},
      {R"({"type":"ChatEdited","channel_id":1,"message_id":2,"text":"x","edited_ts":3})",
       "OK ChatEdited { channel_id: 1, message_id: 2, text: \"x\", edited_ts: 3, mentions: [], mentions_all: false }"},
      {R"(["ChatDeleted",1,2,3])", "invalid length 3, expected 2 elements in sequence"},
      {R"({"type":"ReactionChanged","channel_id":1,"message_id":2,"emoji":"x","person":4})", "missing field `on`"},
      {R"({"type":"ReactionChanged","channel_id":1,"message_id":2,"emoji":"x","person":4294967296,"on":true})",
       "invalid value: integer `4294967296`, expected u32"},
  });
}

// ReadState wraps a record instead of having members of its own. In JSON the record's members
// stand directly beside "type", but the rendering shows both layers, and a short array is blamed
// on the struct and not on the struct variant.
TEST(ControlDecode, ReadStateSearchAndPins) {
  // A highlight must be exactly two numbers, and each way to miss that has its own text: three
  // elements, one element, or no array at all. The message id 18446744073709551615 is the largest
  // u64. One more no longer fits an integer, so it is read as floating point and refused as a
  // type, unlike a u32 overflow, which is refused as a value. In the last row the combining accent
  // U+0301 is rendered as an escape, while the letter U+00E9 stays as its two UTF-8 bytes.
  check({
      {R"({"type":"ReadState","channel_id":3,"last_read_id":90,"unread":0,"mentions":0})",
       "OK ReadState(ReadState { channel_id: 3, last_read_id: 90, unread: 0, mentions: 0 })"},
      {R"(["ReadState",3,90,2])",
       "OK ReadState(ReadState { channel_id: 3, last_read_id: 90, unread: 2, mentions: 0 })"},
      {R"(["ReadState",3,90])", "invalid length 2, expected struct ReadState with 4 elements"},
      {R"({"type":"ReadStates","states":[{"channel_id":3,"last_read_id":90,"unread":2}]})",
       "OK ReadStates { states: [ReadState { channel_id: 3, last_read_id: 90, unread: 2, mentions: 0 }] }"},
      {R"({"type":"SearchResults","query":"q"})",
       "OK SearchResults { query: \"q\", page_before: None, results: [], more: false, error: None }"},
      {R"({"type":"SearchResults","query":"q","results":null})", "invalid type: null, expected a sequence"},
      {R"({"type":"SearchResults","query":"q","results":[{"channel_id":1,"entry":[1,"a",0,"t",5,false],"highlights":[[0,5],[9,12]]}]})",
       "OK SearchResults { query: \"q\", page_before: None, results: [SearchHit { channel_id: 1, person: None, entry: "
       "ChatEntry { id: 1, name: \"a\", avatar: 0, text: \"t\", ts_ms: 5, mine: false, previews: [], files: [], "
       "mentions: [], mentions_all: false, reply: None, edited_ts: None, deleted: false, reactions: [], pinned: false, "
       "person: None }, highlights: [[0, 5], [9, 12]] }], more: false, error: None }"},
      {R"({"type":"SearchResults","query":"q","results":[{"channel_id":1,"entry":[1,"a",0,"t",5,false],"highlights":[[0,5,6]]}]})",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"type":"SearchResults","query":"q","results":[{"channel_id":1,"entry":[1,"a",0,"t",5,false],"highlights":[[0]]}]})",
       "invalid length 1, expected an array of length 2"},
      {R"({"type":"SearchResults","query":"q","results":[{"channel_id":1,"entry":[1,"a",0,"t",5,false],"highlights":[7]}]})",
       "invalid type: integer `7`, expected an array of length 2"},
      {R"({"type":"SearchResults","query":"q","results":[{"channel_id":1}]})", "missing field `entry`"},
      {R"({"type":"SearchResults","query":"q","results":[[1]]})",
       "invalid length 2, expected struct SearchHit with 4 elements"},
      {R"(["SearchResults"])", "invalid length 0, expected struct variant ServerMsg::SearchResults with 5 elements"},
      {R"(["Pins",1])", "invalid length 1, expected struct variant ServerMsg::Pins with 4 elements"},
      {R"(["Pins",1,[]])", "OK Pins { channel_id: 1, messages: [], more: false, error: None }"},
      {R"({"type":"Pins","channel_id":1,"messages":[],"error":"slow"})",
       "OK Pins { channel_id: 1, messages: [], more: false, error: Some(\"slow\") }"},
      {R"({"type":"MessagePinned","channel_id":1,"message_id":18446744073709551615,"pinned":true,"by":2})",
       "OK MessagePinned { channel_id: 1, message_id: 18446744073709551615, pinned: true, by: 2 }"},
      {R"({"type":"MessagePinned","channel_id":1,"message_id":18446744073709551616,"pinned":true,"by":2})",
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {R"({"type":"Error","message":"a\nb\u0301\u00e9"})", "OK Error { message: \"a\\nb\\u{301}\xc3\xa9\" }"},
  });
}

// Whether an empty or default member is written depends on the member. ChatSend leaves out an
// empty file list but keeps an empty text, and VideoNack keeps an empty frags list. The stream is
// written only when it is Camera, because the reader takes an absent one as Screen.
TEST(ControlEncode, ClientLinesAreCompactWithTypeFirst) {
  // The version is written out as 12 in the expected line while the message uses protocol_version,
  // so raising the constant makes this row fail until the text is changed as well. The page_before
  // value 9007199254740993 is 2^53 + 1, which a double cannot hold; it shows that ids are written
  // as integers and do not pass through floating point.
  const std::pair<ClientMsg, std::string> cases[] = {
      {client::Ping{7}, R"({"type":"Ping","nonce":7})"},
      {client::Hello{protocol_version, "tok\"en", "Ann"},
       R"({"type":"Hello","version":12,"token":"tok\"en","name":"Ann"})"},
      {client::LeaveChannel{}, R"({"type":"LeaveChannel"})"},
      {client::StopShare{}, R"({"type":"StopShare"})"},
      {client::Unwatch{}, R"({"type":"Unwatch"})"},
      {client::CameraOff{}, R"({"type":"CameraOff"})"},
      {client::ChatSend{std::nullopt, "hi", {}, std::nullopt}, R"({"type":"ChatSend","text":"hi"})"},
      {client::ChatSend{std::nullopt, "", {}, std::nullopt}, R"({"type":"ChatSend","text":""})"},
      {client::ChatSend{3, "hi", {17, 18}, 40},
       R"({"type":"ChatSend","channel_id":3,"text":"hi","files":[17,18],"reply_to":40})"},
      {client::KeyframeRequest{5, Stream::Screen}, R"({"type":"KeyframeRequest","user_id":5})"},
      {client::KeyframeRequest{5, Stream::Camera}, R"({"type":"KeyframeRequest","user_id":5,"stream":"Camera"})"},
      {client::VideoNack{7, 513, {2, 5}, Stream::Screen},
       R"({"type":"VideoNack","user_id":7,"frame":513,"frags":[2,5]})"},
      {client::VideoNack{7, 513, {2, 5}, Stream::Camera},
       R"({"type":"VideoNack","user_id":7,"frame":513,"frags":[2,5],"stream":"Camera"})"},
      {client::VideoNack{7, 1, {}, Stream::Screen}, R"({"type":"VideoNack","user_id":7,"frame":1,"frags":[]})"},
      {client::Search{"", std::nullopt, 9, SearchHas::Link, std::nullopt, std::nullopt, std::nullopt},
       R"({"type":"Search","query":"","from":9,"has":"link"})"},
      {client::Search{"q", 1, 2, SearchHas::Mention, 3, 4, 9007199254740993ull},
       R"({"type":"Search","query":"q","channel_id":1,"from":2,"has":"mention","before":3,"after":4,"page_before":9007199254740993})"},
      {client::SetNotify{4, NotifyLevel::Off}, R"({"type":"SetNotify","channel_id":4,"level":"off"})"},
      {client::CameraOn{Quality::Hd}, R"({"type":"CameraOn","quality":"Hd"})"},
      {client::React{1, 2, "\xf0\x9f\x91\x8d", false},
       "{\"type\":\"React\",\"channel_id\":1,\"message_id\":2,\"emoji\":\"\xf0\x9f\x91\x8d\",\"on\":false}"},
      {client::SetVoiceState{true, false}, R"({"type":"SetVoiceState","muted":true,"deafened":false})"},
      {client::ChatEdit{1, 2, std::string("q\"\t\x01\xc3\xa9")},
       "{\"type\":\"ChatEdit\",\"channel_id\":1,\"message_id\":2,\"text\":\"q\\\"\\t\\u0001\xc3\xa9\"}"},
  };
  // ASSERT guards each result before it is dereferenced. It leaves the whole test, so the rows
  // after such a failure are not run, whereas a wrong text from EXPECT lets the loop go on.
  for (const auto& [msg, line] : cases) {
    auto out = encode_line(msg);
    ASSERT_TRUE(out);
    // The line break belongs to the encoded line: the encoder adds it, and a caller must not add a
    // second one.
    EXPECT_EQ(*out, line + "\n");
    // The server side reads back what the client wrote.
    auto back = decode_client_line(*out);
    ASSERT_TRUE(back) << back.error().text();
    // Comparing the values as well as the text shows that a member left out of the line returns as
    // the same default, for example an absent stream as Screen.
    EXPECT_EQ(*back, msg) << line;
  }
  // 25 characters of JSON plus the line break make 26, so the size covers the terminator.
  EXPECT_EQ(encode_line(ClientMsg{client::Ping{7}})->size(), 26u);
}

// A client normally only reads these messages, but writing them lets both forms be checked against
// the decoder without JSON typed by hand.
TEST(ControlEncode, ServerMessagesRoundTripInBothForms) {
  // The channel and time keep their defaults, while the reply and the file list are filled so that
  // nested records and an optional that is present take part in the round trip.
  server::Chat chat;
  chat.id = 9;
  chat.from = 2;
  chat.text = "x";
  chat.reply = ReplyRef{4, 8, "b", "s", true};
  chat.files = {FileInfo{1, "f", 3, "image/png"}};
  // Only the id and name are set; the many defaulted members have to survive the trip too, since
  // the whole message is compared.
  ChatEntry entry;
  entry.id = 1;
  entry.name = "n";
  // Each kind stands for a different shape: nested records, a wrapped record, a defaulted
  // enumeration, an absent optional, and a list with number pairs. KeyframeNeeded uses Camera on
  // purpose, because a lost Screen would come back as the default and go unnoticed.
  const ServerMsg msgs[] = {
      chat,
      server::ReadState{ReadState{3, 90, 2, 1}},
      server::KeyframeNeeded{Stream::Camera},
      server::UserMoved{4, std::nullopt},
      server::SearchResults{"q", 5, {SearchHit{1, 2, entry, {{0, 1}}}}, true, std::nullopt},
  };
  // Runs each message through the object and the array form. The array has no names, so it relies
  // on the writer and the reader agreeing on the order of the members, and a difference would show
  // as an unequal value or a decode error.
  for (const auto& msg : msgs) {
    for (auto form : {members::Form::Object, members::Form::Array}) {
      auto line = encode_line(msg, form);
      ASSERT_TRUE(line);
      auto back = decode_line(*line);
      ASSERT_TRUE(back) << *line << ": " << back.error().text();
      EXPECT_EQ(*back, msg) << *line;
    }
  }
  // Without a form argument the encoder writes an object, and the members of the wrapped record
  // lie flat beside the type, not in an object of their own.
  EXPECT_EQ(*encode_line(ServerMsg{server::ReadState{ReadState{3, 90, 2, 1}}}),
            "{\"type\":\"ReadState\",\"channel_id\":3,\"last_read_id\":90,\"unread\":2,\"mentions\":1}\n");
  // The missing channel is written as null and not dropped, because the decoder refuses this array
  // when it has only one element after the kind.
  EXPECT_EQ(*encode_line(ServerMsg{server::UserMoved{4, std::nullopt}}, members::Form::Array),
            "[\"UserMoved\",4,null]\n");
}

// The rendering uses the names from the code, not the words on the wire: the level sent as "off"
// prints as Off, and the kind "voice" as Voice. The decoding tables compare against this text, so
// a change of format here breaks them as well.
TEST(ControlRender, RecordsEnumerationsAndKinds) {
  EXPECT_EQ(render(NotifyPref{4, NotifyLevel::Off}), "NotifyPref { channel_id: 4, level: Off }");
  EXPECT_EQ(render(NotifyLevel::Off), "Off");
  EXPECT_EQ(render(ChannelKind::Voice), "Voice");
  EXPECT_EQ(render(SearchHas::Mention), "Mention");
  EXPECT_EQ(render(ServerMsg{server::Pong{5}}), "Pong { nonce: 5 }");
  // A kind without members prints as its bare name, with no empty braces.
  EXPECT_EQ(render(ClientMsg{client::LeaveChannel{}}), "LeaveChannel");
  EXPECT_EQ(render(ServerMsg{server::ReadState{ReadState{3, 90, 0, 0}}}),
            "ReadState(ReadState { channel_id: 3, last_read_id: 90, unread: 0, mentions: 0 })");
  // An empty string still shows its quotes, which tells it apart from an optional without a value,
  // printed as None.
  EXPECT_EQ(render(ServerMsg{server::Error{""}}), "Error { message: \"\" }");
  // kind_name needs only the kind held, so a default-made message is enough, and it works for
  // server and client messages alike.
  EXPECT_EQ(kind_name(ServerMsg{server::Pins{}}), "Pins");
  EXPECT_EQ(kind_name(ClientMsg{client::LoadPins{}}), "LoadPins");
}

}  // namespace
}  // namespace dovrin::proto::control
