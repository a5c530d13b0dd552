// Reading the page's actions: both forms, every error text, and the dispatch call's texts.

#include <gtest/gtest.h>

#include <string>

#include "desktop/view/action_reader.h"
#include "proto/json.h"

namespace dovrin::view {
namespace {

// "OK " and the action's array text, or "ERR " and the error text (the JSON reader's for bad JSON).
std::string read(std::string_view text, bool dispatch = false) {
  auto value = proto::json::parse(text);
  if (!value) return "ERR " + value.error().text();
  // The flag picks the entry point: `read_dispatch` expects the call's whole argument object with
  // the action under the key `action`, while `read_action` expects the action itself. Both
  // outcomes land in one variable, so the two paths share the error and success handling below.
  auto action = dispatch ? read_dispatch(*value) : read_action(*value);
  // The error here is a finished string, unlike the parser's error above, which has to be turned
  // into one with `text()`. Both get the same "ERR " prefix, so a table row alone does not show
  // which stage refused the input.
  if (!action) return "ERR " + action.error();
  // The action is written back in array form whichever form it came in, so one expected text
  // serves both: `{"type":"join","channelId":7}` and `["join",7]` both give `OK ["join",7]`. An
  // optional field left out of the object form shows up as `null`.
  return "OK " + action_text(*action);
}

// The tail of the "unknown variant" error, compared as a whole, so the order, the backquotes and
// the separators all count. Adjacent literals are joined without anything between them, which is
// why each piece but the last ends in a comma and a space. A new kind has to be added here at its
// place in the order, and also to the name list in the last test of this file.
constexpr std::string_view kAllKinds =
    "`connect`, `disconnect`, `acceptInvite`, `dismissInvite`, `join`, `leave`, `setMuted`, `toggleMute`, "
    "`toggleDeafen`, `setSounds`, `setSoundVolume`, `levelsWanted`, `pttDown`, `pttUp`, `setTransmit`, "
    "`setVadThreshold`, `setUserVolume`, `setUserMuted`, `sendChat`, `loadOlderChat`, `openText`, `showVoiceChat`, "
    "`windowFocus`, `chatAtBottom`, `markAllRead`, `markRead`, `markUnread`, `replyTo`, `cancelReply`, `editMessage`, "
    "`editLast`, `cancelEdit`, `deleteMessage`, `react`, `typing`, `pinMessage`, `loadPins`, `jumpTo`, `showMessage`, "
    "`search`, `searchMore`, `closeSearch`, `loadNewerChat`, `jumpToNewest`, `setNotify`, `setDesktopNotifications`, "
    "`setNotificationText`, `setDockBadge`, `pauseNotifications`, `resumeNotifications`, `removeUpload`, "
    "`removeAvatarPhoto`, `downloadFile`, `setAvatar`, `setNs`, `setAtten`, `setInputDevice`, `setOutputDevice`, "
    "`setEchoCancellation`, `refreshDevices`, `startMicTest`, `stopMicTest`, `setMicTestHear`, `openVoiceTest`, "
    "`closeVoiceTest`, `testRecord`, `testPlay`, `testStop`, `testSetBest`, `testSetRobotic`, `testReveal`, "
    "`testSaveWavs`, `testUseWinner`, `startShare`, `stopShare`, `watch`, `unwatch`, `requestKeyframe`, `cameraOn`, "
    "`cameraOff`, `listCameras`, `requestCameraPermission`, `hideCamera`, `showCamera`, `requestCameraKeyframe`, "
    "`setMenuBar`, `setPttKey`, `setMiniWindow`, `setNativeVideo`, `dismissSettingsNotice`";

// The limits are tested from both sides: for a u32, 4294967295 is read and 4294967296 refused; for
// a u8, 255 and 256. The largest 64-bit message id must come back digit for digit, which a detour
// through a double would break. A whole number written as `7.0` is still refused for an integer
// field, while a float field takes the integer `12` and prints `12.0`. 1e40 lies beyond the f32
// range and becomes an infinity, printed as the string "inf" because JSON has no number for it.
TEST(ActionReader, ReadsBothFormsAndRefusesEachMalformedValueWithItsText) {
  // `expected` owns its text because some rows build it by concatenation; a view would point into
  // a temporary already destroyed when the loop runs. Lengths in the array errors leave out the
  // tag: `["join",7,8]` has length 2. Too few elements name the struct variant, too many say "in
  // sequence". In the `react` row both `on` and `emoji` are wrong, and `emoji` is reported
  // although `on` stands first in the input, so the order of the members in the text does not
  // decide which error wins.
  const struct {
    std::string_view input;
    std::string expected;
  } cases[] = {
      // Both forms, member order does not matter.
      {R"({"type":"join","channelId":7})", R"(OK ["join",7])"},
      {R"({"channelId":7,"type":"join"})", R"(OK ["join",7])"},
      {R"(["join",7])", R"(OK ["join",7])"},
      // Kinds without fields ignore other members, whatever they hold.
      {R"({"type":"toggleMute","muted":true,"extra":[1,2]})", R"(OK ["toggleMute"])"},
      // Keys are exact.
      {R"({"type":"join","ChannelId":7})", "ERR missing field `channelId`"},
      {R"({"type":"join","ChannelId":"x","channelId":8})", R"(OK ["join",8])"},
      // The tag.
      {R"({"type":"ToggleMute"})", "ERR unknown variant `ToggleMute`, expected one of " + std::string(kAllKinds)},
      {R"({"type":5})", "ERR invalid type: integer `5`, expected variant identifier"},
      {R"([5])", "ERR invalid type: integer `5`, expected variant identifier"},
      {R"({})", "ERR missing field `type`"},
      {R"([])", "ERR missing field `type`"},
      {R"(null)", "ERR invalid type: null, expected internally tagged enum Action"},
      {R"("join")", R"(ERR invalid type: string "join", expected internally tagged enum Action)"},
      {R"(true)", "ERR invalid type: boolean `true`, expected internally tagged enum Action"},
      // Integers: range, integer-ness, type.
      {R"({"type":"join","channelId":-1})", "ERR invalid value: integer `-1`, expected u32"},
      {R"({"type":"join","channelId":4294967296})", "ERR invalid value: integer `4294967296`, expected u32"},
      {R"({"type":"join","channelId":4294967295})", R"(OK ["join",4294967295])"},
      {R"({"type":"join","channelId":7.0})", "ERR invalid type: floating point `7.0`, expected u32"},
      {R"({"type":"join","channelId":1e20})",
       "ERR invalid type: floating point `100000000000000000000.0`, expected u32"},
      {R"({"type":"join","channelId":"7"})", R"(ERR invalid type: string "7", expected u32)"},
      {R"({"type":"join","channelId":null})", "ERR invalid type: null, expected u32"},
      {R"({"type":"setAvatar","avatar":256})", "ERR invalid value: integer `256`, expected u8"},
      {R"({"type":"setAvatar","avatar":255})", R"(OK ["setAvatar",255])"},
      {R"({"type":"markUnread","channelId":1,"messageId":18446744073709551615})",
       R"(OK ["markUnread",1,18446744073709551615])"},
      {R"({"type":"testPlay","label":-2})", "ERR invalid value: integer `-2`, expected usize"},
      {R"({"type":"testPlay","label":1.5})", "ERR invalid type: floating point `1.5`, expected usize"},
      {R"(["testSetRobotic",2,true])", R"(OK ["testSetRobotic",2,true])"},
      // Texts and flags.
      {R"({"type":"connect","server":5,"name":"","token":""})", "ERR invalid type: integer `5`, expected a string"},
      {R"({"type":"connect","server":"","name":"","token":""})", R"(OK ["connect","","",""])"},
      {R"({"type":"sendChat","text":""})", R"(OK ["sendChat",""])"},
      {R"({"type":"sendChat","text":" a\"\n\u0001é "})", R"(OK ["sendChat"," a\"\n\u0001é "])"},
      {R"({"type":"setSounds","on":1})", "ERR invalid type: integer `1`, expected a boolean"},
      // Floats: any number, to the nearest f32; beyond the range an infinity.
      {R"({"type":"setAtten","db":12})", R"(OK ["setAtten",12.0])"},
      {R"({"type":"setAtten","db":0.6})", R"(OK ["setAtten",0.6])"},
      {R"({"type":"setAtten","db":1e40})", R"(OK ["setAtten","inf"])"},
      {R"({"type":"setAtten","db":-1e40})", R"(OK ["setAtten","-inf"])"},
      {R"({"type":"setAtten","db":"6"})", R"(ERR invalid type: string "6", expected f32)"},
      // Missing fields: the first absent one in table order; the first failing value wins first.
      {R"({"type":"setSoundVolume","volume":0.5})", "ERR missing field `commit`"},
      {R"({"type":"setSoundVolume"})", "ERR missing field `volume`"},
      {R"({"type":"setSoundVolume","commit":"x"})", "ERR invalid type: string \"x\", expected a boolean"},
      {R"({"type":"react","on":"yes","emoji":5,"messageId":1})", "ERR invalid type: integer `5`, expected a string"},
      // Optional fields.
      {R"({"type":"setInputDevice"})", R"(OK ["setInputDevice",null])"},
      {R"({"type":"setInputDevice","device":null})", R"(OK ["setInputDevice",null])"},
      {R"(["setInputDevice"])", "ERR invalid length 0, expected struct variant Action::SetInputDevice with 1 element"},
      {R"(["setInputDevice",null])", R"(OK ["setInputDevice",null])"},
      {R"({"type":"pauseNotifications"})", R"(OK ["pauseNotifications",null])"},
      {R"({"type":"pauseNotifications","until":0})", R"(OK ["pauseNotifications",0])"},
      {R"({"type":"setPttKey","key":"Ctrl+K"})", R"(OK ["setPttKey","Ctrl+K"])"},
      // search: trailing optionals may be left off the array.
      {R"({"type":"search","query":""})", R"(OK ["search","",null,null,null,null,null])"},
      {R"({"type":"search","query":"q","has":"link","before":5})", R"(OK ["search","q",null,null,"link",5,null])"},
      {R"(["search","hi"])", R"(OK ["search","hi",null,null,null,null,null])"},
      {R"(["search","hi",3])", R"(OK ["search","hi",3,null,null,null,null])"},
      {R"(["search"])", "ERR invalid length 0, expected struct variant Action::Search with 6 elements"},
      {R"(["search","a",null,null,null,null,null,1,2])", "ERR invalid length 8, expected 6 elements in sequence"},
      // Array lengths.
      {R"(["join",7,8])", "ERR invalid length 2, expected 1 element in sequence"},
      {R"(["connect","a"])", "ERR invalid length 1, expected struct variant Action::Connect with 3 elements"},
      {R"(["toggleMute",1])", "ERR invalid length 1, expected 0 elements in sequence"},
      {R"(["setUserVolume",1,0.5])",
       "ERR invalid length 2, expected struct variant Action::SetUserVolume with 3 elements"},
      {R"(["cameraOn","cam0","HD"])", R"(OK ["cameraOn","cam0","HD"])"},
      // Not JSON: the JSON reader's own text.
      {R"({"type":)", "ERR EOF while parsing a value at line 1 column 8"},
  };
  // Each row is independent, and a mismatch does not stop the loop, so one run reports all failing
  // rows. The input is added to the message because the source line of the failure is the same for
  // the whole table.
  for (const auto& c : cases) EXPECT_EQ(read(c.input), c.expected) << c.input;
}

// These rows go through `read_dispatch`, which adds a layer around the action: first the argument
// object must hold the key, then the action inside is read as usual and its error is wrapped.
TEST(ActionReader, DispatchArgumentTexts) {
  // On success the wrapper leaves no trace: the text equals the one `read_action` gives for the
  // inner object.
  EXPECT_EQ(read(R"({"action":{"type":"join","channelId":7}})", true), R"(OK ["join",7])");
  EXPECT_EQ(read(R"({"other":1})", true), "ERR command dispatch missing required key action");
  // An argument that is not an object has no key to look up and gets the same text as an object
  // without `action`, not a type error.
  EXPECT_EQ(read(R"([1])", true), "ERR command dispatch missing required key action");
  // The key is present here, so the failure belongs to the action: its own text, "missing field
  // `type`", follows a prefix that names the argument and the command.
  EXPECT_EQ(read(R"({"action":{}})", true), "ERR invalid args `action` for command `dispatch`: missing field `type`");
  // The inner text must survive uncut behind the prefix, including the full list of kinds, so this
  // row depends on the order in `kAllKinds` as well.
  EXPECT_EQ(read(R"({"action":{"type":"nope"}})", true),
            "ERR invalid args `action` for command `dispatch`: unknown variant `nope`, expected one of " +
                std::string(kAllKinds));
  // `read` starts from JSON text and therefore cannot hand over a bytes payload, so this text is
  // compared as a constant instead of being provoked.
  EXPECT_EQ(kDispatchBytesError,
            "command dispatch expected a value for key action but the IPC call used a bytes payload");
}

// The names are spelled out by hand in index order, apart from the list in `kAllKinds`, so that
// the table behind `action_name` is compared with something other than itself.
TEST(ActionReader, EveryKindReadsFromItsOwnName) {
  // Each of the 90 names in order: the object form of a kind without fields, or the failure that names
  // its first field, proves that the name maps to its own kind.
  std::size_t count = 0;
  // Position in this list is the expected index: "connect" is 0, "disconnect" 1, "join" 4.
  // Reordering the kinds without reordering this list fails the test.
  for (std::string_view name : {"connect",
                                "disconnect",
                                "acceptInvite",
                                "dismissInvite",
                                "join",
                                "leave",
                                "setMuted",
                                "toggleMute",
                                "toggleDeafen",
                                "setSounds",
                                "setSoundVolume",
                                "levelsWanted",
                                "pttDown",
                                "pttUp",
                                "setTransmit",
                                "setVadThreshold",
                                "setUserVolume",
                                "setUserMuted",
                                "sendChat",
                                "loadOlderChat",
                                "openText",
                                "showVoiceChat",
                                "windowFocus",
                                "chatAtBottom",
                                "markAllRead",
                                "markRead",
                                "markUnread",
                                "replyTo",
                                "cancelReply",
                                "editMessage",
                                "editLast",
                                "cancelEdit",
                                "deleteMessage",
                                "react",
                                "typing",
                                "pinMessage",
                                "loadPins",
                                "jumpTo",
                                "showMessage",
                                "search",
                                "searchMore",
                                "closeSearch",
                                "loadNewerChat",
                                "jumpToNewest",
                                "setNotify",
                                "setDesktopNotifications",
                                "setNotificationText",
                                "setDockBadge",
                                "pauseNotifications",
                                "resumeNotifications",
                                "removeUpload",
                                "removeAvatarPhoto",
                                "downloadFile",
                                "setAvatar",
                                "setNs",
                                "setAtten",
                                "setInputDevice",
                                "setOutputDevice",
                                "setEchoCancellation",
                                "refreshDevices",
                                "startMicTest",
                                "stopMicTest",
                                "setMicTestHear",
                                "openVoiceTest",
                                "closeVoiceTest",
                                "testRecord",
                                "testPlay",
                                "testStop",
                                "testSetBest",
                                "testSetRobotic",
                                "testReveal",
                                "testSaveWavs",
                                "testUseWinner",
                                "startShare",
                                "stopShare",
                                "watch",
                                "unwatch",
                                "requestKeyframe",
                                "cameraOn",
                                "cameraOff",
                                "listCameras",
                                "requestCameraPermission",
                                "hideCamera",
                                "showCamera",
                                "requestCameraKeyframe",
                                "setMenuBar",
                                "setPttKey",
                                "setMiniWindow",
                                "setNativeVideo",
                                "dismissSettingsNotice"}) {
    // The comparison is by index, so one name missing or inserted in the middle shifts the ones
    // after it and produces a run of failures; the first of them marks the place to look.
    EXPECT_EQ(action_name(count), name);
    ++count;
  }
  // By now `count` is the number of names listed. Comparing it with `kCount` catches a kind
  // appended at the end of the table, which the loop would never ask about.
  EXPECT_EQ(count, Action::kCount);
  // One index past the last kind must give an empty name rather than read beyond the table.
  EXPECT_EQ(action_name(count), "");
}

}  // namespace
}  // namespace dovrin::view
