// Routing the page's actions: plain events, checked floats and words with their refusal texts, the
// voice-test actions and the shell's own kinds.

#include <gtest/gtest.h>

#include <string>

#include "desktop/view/action_reader.h"
#include "desktop/view/route.h"
#include "proto/json.h"

namespace dovrin::view {
namespace {

// Takes the text through the same three steps in order: parse the JSON, read the action, route it.
// A failure in the first two comes back with an "ERR " prefix, whereas a refusal by route is an
// ordinary result that prints as "Invalid". That keeps malformed input apart from a well-formed
// action with a bad value; each case in the table below gets as far as route. The action is moved
// into route and must not be read after that.
std::string route_json(std::string_view text) {
  auto value = proto::json::parse(text);
  if (!value) return "ERR " + value.error().text();
  auto action = read_action(*value);
  if (!action) return "ERR " + action.error();
  return routed_text(route(std::move(*action)));
}

// The check for finite numbers has to come before the clamp. 1e40 fits a double but not a 32-bit
// float, whose largest value is about 3.4e38; clamped first, it would pass as an attenuation of
// 100. In range, 3 becomes 6, 250 becomes 100 and 6.5 stays. Words must match exactly, including
// case and spaces. A refused word is escaped twice, once by its debug form and once as JSON text,
// which is why one quote appears with three backslashes. For the pause, 0 is a time and null means
// manual, so the two must not be merged.
TEST(Route, EachActionBecomesItsEventTestActionShellKindOrRefusal) {
  const struct {
    std::string_view input;
    std::string_view expected;
  } cases[] = {
      // Plain events keep their fields; ids and counts are not judged here.
      {R"(["join",7])", R"(["Event",["Join",7]])"},
      {R"(["connect","a","b","c"])", R"(["Event",["Connect","a","b","c"]])"},
      {R"(["react",5,"🎉",true])", R"(["Event",["React",5,"🎉",true]])"},
      {R"(["startShare",0])", R"(["Event",["StartShare",0]])"},
      {R"(["setInputDevice",null])", R"(["Event",["SetInputDevice",null]])"},
      {R"(["setPttKey","F13"])", R"(["Event",["SetPttKey","F13"]])"},
      {R"(["setMuted",true])", R"(["Event",["SetMuted",true]])"},
      {R"(["openVoiceTest"])", R"(["Event",["OpenVoiceTest"]])"},
      // Floats: finite, passed on unclamped except the attenuation.
      {R"(["setAtten",3])", R"(["Event",["SetAtten",6.0]])"},
      {R"(["setAtten",250])", R"(["Event",["SetAtten",100.0]])"},
      {R"(["setAtten",6.5])", R"(["Event",["SetAtten",6.5]])"},
      {R"(["setAtten",1e40])", R"(["Invalid","non-finite number"])"},
      {R"(["setAtten",-1e40])", R"(["Invalid","non-finite number"])"},
      {R"(["setSoundVolume",5,true])", R"(["Event",["SetSoundVolume",5.0,true]])"},
      {R"(["setSoundVolume",1e39,false])", R"(["Invalid","non-finite number"])"},
      {R"(["setVadThreshold",-200,false])", R"(["Event",["SetVadThreshold",-200.0,false]])"},
      {R"(["setUserVolume",9,-1,true])", R"(["Event",["SetUserVolume",9,-1.0,true]])"},
      {R"(["setUserVolume",9,-1e39,true])", R"(["Invalid","non-finite number"])"},
      // Words, byte for byte.
      {R"(["setTransmit","pushToTalk"])", R"(["Event",["SetTransmit","pushToTalk"]])"},
      {R"(["setTransmit","open"])", R"(["Event",["SetTransmit","open"]])"},
      {R"(["setTransmit","PushToTalk"])", R"(["Invalid","transmit mode \"PushToTalk\""])"},
      {R"(["setTransmit","walkie"])", R"(["Invalid","transmit mode \"walkie\""])"},
      {R"(["setNotify",4,"mentions"])", R"(["Event",["SetNotify",4,"mentions"]])"},
      {R"(["setNotify",4,"none"])", R"(["Invalid","notification level \"none\""])"},
      {R"(["setNs","strong"])", R"(["Event",["SetNs","strong"]])"},
      {R"(["setNs","Strong"])", R"(["Invalid","ns \"Strong\""])"},
      {R"(["setNs"," off"])", R"(["Invalid","ns \" off\""])"},
      {R"(["cameraOn","cam","hd"])", R"(["Event",["CameraOn","cam","Hd"]])"},
      {R"(["cameraOn","cam","SD"])", R"(["Invalid","camera quality \"SD\""])"},
      {R"(["cameraOn","cam",""])", R"(["Invalid","camera quality \"\""])"},
      {R"(["search","q"])", R"(["Event",["Search","q",null,null,null,null,null]])"},
      {R"(["search","q",1,2,"link",3,4])", R"(["Event",["Search","q",1,2,"link",3,4]])"},
      {R"(["search","q",null,null,"links"])", R"(["Invalid","search filter has:\"links\""])"},
      {R"(["search","q",null,null,""])", R"(["Invalid","search filter has:\"\""])"},
      // The refused word in its quoted debug form.
      {R"(["setTransmit","a\"b\nc\\\t\u0000"])", R"(["Invalid","transmit mode \"a\\\"b\\nc\\\\\\t\\0\""])"},
      {R"(["setTransmit","x\u200by"])", R"(["Invalid","transmit mode \"x\\u{200b}y\""])"},
      // The notification pause.
      {R"(["pauseNotifications",0])", R"(["Event",["SetNotifyPause",{"until":0}]])"},
      {R"(["pauseNotifications",null])", R"(["Event",["SetNotifyPause","manual"]])"},
      {R"(["resumeNotifications"])", R"(["Event",["SetNotifyPause","off"]])"},
      // The shell's own kinds.
      {R"(["toggleMute"])", R"(["ToggleMute"])"},
      {R"(["levelsWanted",false])", R"(["LevelsWanted",false])"},
      {R"(["setMenuBar",true])", R"(["MenuBar",true])"},
      {R"(["setMiniWindow",false])", R"(["MiniWindow",false])"},
      {R"(["setNativeVideo",true])", R"(["NativeVideo",true])"},
      // The voice test; closing goes through the flow, opening does not.
      {R"(["closeVoiceTest"])", R"(["Test",["Close"]])"},
      {R"(["testRecord"])", R"(["Test",["Record"]])"},
      {R"(["testPlay",2])", R"(["Test",["Play",2]])"},
      {R"(["testStop"])", R"(["Test",["Stop"]])"},
      {R"(["testSetBest",1])", R"(["Test",["SetBest",1]])"},
      {R"(["testSetRobotic",3,true])", R"(["Test",["SetRobotic",3,true]])"},
      {R"(["testReveal"])", R"(["Test",["Reveal"]])"},
      {R"(["testSaveWavs"])", R"(["Test",["SaveWavs"]])"},
      {R"(["testUseWinner"])", R"(["Test",["UseWinner"]])"},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the input is
  // printed because the cases share one line of code and could not be told apart otherwise. A new
  // action needs only a row with its input and its routed text.
  for (const auto& c : cases) EXPECT_EQ(route_json(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace dovrin::view
