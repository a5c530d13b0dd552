// The user's chat actions and the chat session events, through the reducer.

#include <gtest/gtest.h>

#include "chat_fixture.h"

namespace dovrin::appcore {
namespace {

using namespace testing;

// Feeds user actions and session events to the reducer and compares the effects it returns,
// rendered as texts, along with the chat state left behind. Most tests start from the connected
// fixture with channel 20 open, and those built with the range 1 to 0 still wait for its newest
// page. Steps within a test build on each other, because a request leaves state such as awaiting,
// sent_text or a jump target that decides how the next answer or refusal is taken. The row helper
// makes an upload that is finished (file id), failed (error) or still running (neither).
Upload row(std::uint64_t key, std::optional<std::uint64_t> file_id, std::optional<std::string> error = {}) {
  Upload u;
  u.key = key;
  u.name = "f";
  u.file_id = file_id;
  u.error = std::move(error);
  return u;
}

TEST(ChatEventsTest, OpeningAskesForTheNewestPageAndPinsOnce) {
  // The range 1 to 0 is empty, so the fixture feeds no page and channel 20 is still waiting for
  // its first answer.
  ChatReducer r(1, 0);
  EXPECT_FALSE(r.state.chat_history_ready());
  // The window remembers the number of the request it waits for, which equals history_seq as long
  // as no later request has been made.
  EXPECT_EQ(r.news().awaiting, r.state.history_seq);
  const auto epoch = r.state.chat_epoch;
  EXPECT_EQ(r.apply(Event::OpenText{20}), Texts{});  // already open and asked
  EXPECT_EQ(r.apply(Event::OpenText{11}), Texts{});  // a voice channel
  r.apply(history(20, entries(1, 3)));
  EXPECT_TRUE(r.state.chat_history_ready());
  // The epoch was read before the two ignored OpenText events, so exactly one step up also proves
  // that neither of them moved it.
  EXPECT_EQ(r.state.chat_epoch, epoch + 1);
  EXPECT_EQ(r.state.shown_chat().lines.size(), 3u);

  r.apply(Event::ShowVoiceChat{});
  EXPECT_FALSE(r.state.text_channel);
  // Addresses are compared, so the shown chat has to refer to the call chat's own lines; a copy
  // with equal content would fail.
  EXPECT_EQ(&r.state.shown_chat().lines, &r.state.call_chat);
}

TEST(ChatEventsTest, AReconnectionAsksForTheOpenChannelsPageAndPinsAgain) {
  ChatReducer r;
  // The pins are loaded before the link drops, so the LoadPins after the reconnection cannot be
  // explained by a list that was never fetched.
  proto::control::server::Pins pins;
  pins.channel_id = 20;
  pins.messages = {entry(4)};
  r.apply(control(pins));
  ASSERT_TRUE(r.news().pins.loaded);

  r.apply(session(SessionEvent::Ended{"connection reset"}));
  r.advance(std::chrono::seconds(1));
  r.apply(Event::Tick{});
  // A pin made while the link was down only shows once the list is asked for again.
  EXPECT_EQ(r.apply(Event::Connected{Reducer::welcome(10)}),
            (Texts{"Session(SetAvatar { avatar: 0 })", "Session(PlayCue { cue: Join, gain: 0.6 })",
                   "Session(OpenChannel { channel_id: 20 })", "Session(LoadPins { channel_id: 20 })"}));
  EXPECT_TRUE(r.news().pins.loading);
}

TEST(ChatEventsTest, Sending) {
  struct Case {
    const char* name;
    bool text_channel;
    std::string text;
    std::vector<Upload> rows;
    Texts want;
    std::size_t rows_after;
  };
  // A failed row does not hold a message back: with rows 1 (file 7) and 2 ("too big") the send
  // carries [7] and both rows are cleared. A row with neither id nor error blocks the send, and
  // then both rows stay, hence 2.
  const Case cases[] = {
      {"voice chat", false, "  hi  ", {}, {"Session(SendChat { text: \"hi\" })"}, 0},
      {"voice chat with files",
       false,
       "",
       {row(1, 7), row(2, std::nullopt, "too big")},
       {"Session(SendChatWithFiles { text: \"\", files: [7] })"},
       0},
      {"only white space", false, " \n ", {}, {}, 0},
      // No-break, ideographic and em spaces are white space too.
      {"Unicode white space", false, "\u00A0\u3000hi\u2003", {}, {"Session(SendChat { text: \"hi\" })"}, 0},
      {"only Unicode white space", false, "\u2028\u00A0", {}, {}, 0},
      {"an upload still running drops the text", true, "hi", {row(1, 7), row(2, std::nullopt)}, {}, 2},
      {"text channel",
       true,
       "hello",
       {row(1, 9)},
       {"Session(SendTextChat { channel_id: 20, text: \"hello\", files: [9], reply_to: None })"},
       0},
  };
  for (const auto& c : cases) {
    ChatReducer r;
    if (!c.text_channel) r.apply(Event::ShowVoiceChat{});
    // The rows are written straight into the state, so no effects of starting an upload get into
    // the comparison.
    r.state.uploads = c.rows;
    EXPECT_EQ(r.apply(Event::SendChat{c.text}), c.want) << c.name;
    EXPECT_EQ(r.state.uploads.size(), c.rows_after) << c.name;
    // A copy of the text is kept exactly when something went out, so an empty want also demands
    // that sent_text is unset.
    EXPECT_EQ(r.state.sent_text.has_value(), !c.want.empty()) << c.name;
  }

  // Not connected: nothing.
  Reducer idle;
  EXPECT_EQ(idle.apply(Event::SendChat{"hi"}), Texts{});
}

TEST(ChatEventsTest, ReplyGoesOutAndComesBackWhenTheSendIsRefused) {
  ChatReducer r;
  r.apply(Event::ReplyTo{4});
  ASSERT_TRUE(r.news().reply);
  EXPECT_EQ(r.news().reply->name, "ben");
  EXPECT_EQ(r.news().reply->snippet, "m4");
  EXPECT_EQ(r.apply(Event::SendChat{"yes"}),
            Texts{"Session(SendTextChat { channel_id: 20, text: \"yes\", files: [], reply_to: Some(4) })"});
  EXPECT_FALSE(r.news().reply);

  // With no flag set, the refusal counts as one of the last send. The text moves from sent_text to
  // restore_text, the reply draft returns with its id, and the reason is added as the last line.
  r.apply(rejected("slow down"));
  EXPECT_EQ(r.state.restore_text, "yes");
  EXPECT_FALSE(r.state.sent_text);
  ASSERT_TRUE(r.news().reply);
  EXPECT_EQ(r.news().reply->id, 4u);
  EXPECT_EQ(r.news().lines.back().text, "not sent: slow down");

  // Our echo drops the restore copy: a refusal afterwards restores nothing.
  r.state.restore_text.reset();
  r.apply(Event::SendChat{"again\r\n"});
  // The echo comes from user 1, which is us, and lacks the line break that was typed; it still
  // settles the send.
  r.apply(session(chat(20, 11, 1, "again")));
  EXPECT_FALSE(r.state.sent_text);
  r.apply(rejected("late"));
  EXPECT_FALSE(r.state.restore_text);
}

TEST(ChatEventsTest, SendingFromAnOlderStretchReopensTheNewest) {
  ChatReducer r(1, 0);
  r.apply(history(20, entries(1, 5), false, true));  // the newest page says newer messages exist
  // The request for the newest page goes out ahead of the message, and the window then waits for
  // that page, so awaiting is no longer 0.
  EXPECT_EQ(r.apply(Event::SendChat{"x"}),
            (Texts{"Session(OpenChannel { channel_id: 20 })",
                   "Session(SendTextChat { channel_id: 20, text: \"x\", files: [], reply_to: None })"}));
  EXPECT_NE(r.news().awaiting, 0u);
}

TEST(ChatEventsTest, RefusalsByPrecedence) {
  struct Case {
    bool history, edit, react, pin;
    std::string notice;
  };
  // Each case sets edit together with one other flag to show which wins: pin and react both beat
  // edit, and edit beats history. The order between pin and react is not covered here.
  const Case cases[] = {
      {false, true, false, true, "pin not changed: no"},
      {false, true, true, false, "reaction not changed: no"},
      {true, true, false, false, "not changed: no"},
  };
  for (const auto& c : cases) {
    ChatReducer r;
    r.apply(rejected("no", c.history, c.edit, c.react, c.pin));
    EXPECT_EQ(r.news().lines.back().text, c.notice);
    EXPECT_EQ(r.news().lines.back().id, 0u);
  }
}

TEST(ChatEventsTest, RefusedHistoryGoesToTheWindowThatWaitedLongest) {
  ChatReducer r(1, 0);  // 20 waits with request 1
  r.state.channels.push_back(channel(21, "dev", proto::control::ChannelKind::Text));
  r.apply(Event::OpenText{21});  // request 2
  const auto seq = r.state.chat_seq;
  // The refusal names no channel, so the reducer goes by the order of the requests: 20 asked first
  // and gets the notice, while 21 keeps waiting.
  r.apply(rejected("busy", true));
  EXPECT_EQ(r.news().awaiting, 0u);
  EXPECT_FALSE(r.news().opened);
  EXPECT_EQ(r.news().lines.back().text, "could not load messages: busy");
  EXPECT_NE(r.state.text_chats.at(21).awaiting, 0u);
  EXPECT_EQ(r.state.chat_seq, seq);  // 20 is not shown

  // With nothing awaited the loading flags clear and the notice goes to the shown chat.
  r.apply(history(21, entries(1, 2)));
  // The flags are set by hand in two different windows, because one refusal has to clear both when
  // it cannot tell which request it belongs to.
  r.state.text_chats.at(21).loading_older = true;
  r.state.call_chat_loading = true;
  r.apply(rejected("busy", true));
  EXPECT_FALSE(r.state.text_chats.at(21).loading_older || r.state.call_chat_loading);
  EXPECT_EQ(r.state.text_chats.at(21).lines.back().text, "could not load messages: busy");
}

TEST(ChatEventsTest, PagingRequests) {
  ChatReducer r(1, 0);
  r.apply(history(20, entries(101, 110), true));
  EXPECT_EQ(r.apply(Event::LoadOlderChat{}), Texts{"Session(LoadOlderChat { channel_id: 20, before_id: 101 })"});
  EXPECT_EQ(r.apply(Event::LoadOlderChat{}), Texts{});  // one at a time
  // The last argument, before = 101, marks this as the older page that was asked for, so its 100
  // lines join the 10 already held. A page for channel 20 without such a mark replaces the window,
  // as the next one does.
  r.apply(history(20, entries(1, 100), true, false, std::nullopt, 101));
  EXPECT_EQ(r.news().lines.size(), 110u);

  r.apply(history(20, entries(1, 500), true));
  EXPECT_EQ(r.apply(Event::LoadOlderChat{}), Texts{});  // 500 lines: no older page
  EXPECT_EQ(r.apply(Event::LoadNewerChat{}), Texts{});  // at the newest

  // The newer flag is what allows LoadNewerChat; the request then starts after the last id held,
  // 600.
  r.apply(history(20, entries(1, 600), true, true));
  EXPECT_EQ(r.apply(Event::LoadNewerChat{}), Texts{"Session(LoadNewerChat { channel_id: 20, after_id: 600 })"});
  EXPECT_EQ(r.apply(Event::JumpToNewest{}), Texts{"Session(OpenChannel { channel_id: 20 })"});

  // The call chat asks with the voice channel.
  ChatReducer v;
  v.apply(Event::ShowVoiceChat{});
  SessionEvent::History h;
  h.channel_id = 10;
  h.messages = entries(5, 9);
  h.more = true;
  v.apply(session(std::move(h)));
  EXPECT_EQ(v.state.call_chat.size(), 5u);
  EXPECT_EQ(v.apply(Event::LoadOlderChat{}), Texts{"Session(LoadOlderChat { channel_id: 10, before_id: 5 })"});
  v.apply(history(10, entries(1, 4), false));
  EXPECT_EQ(ids(v.state.call_chat), range(1, 9));
  EXPECT_FALSE(v.state.call_chat_more);
}

TEST(ChatEventsTest, Jumps) {
  ChatReducer r(1, 0);
  r.apply(Event::JumpTo{5});  // the newest page is awaited: nothing is asked
  EXPECT_FALSE(r.news().around);
  r.apply(history(20, entries(50, 60)));

  const auto seq = r.state.jump_seq;
  EXPECT_EQ(r.apply(Event::JumpTo{55}), Texts{});
  EXPECT_EQ(r.state.jump_seq, seq + 1);
  EXPECT_EQ(r.state.jump_id, 55u);

  EXPECT_EQ(r.apply(Event::JumpTo{5}), Texts{"Session(LoadChatAround { channel_id: 20, message_id: 5 })"});
  EXPECT_EQ(r.apply(Event::JumpTo{6}), Texts{});  // one outstanding
  // ShowMessage replaces the outstanding target 5 with 6, where a plain JumpTo had to wait.
  EXPECT_EQ(r.apply(Event::ShowMessage{20, 6}),   // forced
            Texts{"Session(LoadChatAround { channel_id: 20, message_id: 6 })"});

  // Answers are matched by their around value. This one says 5 while 6 is wanted, so it is dropped
  // without counting as a miss.
  r.apply(history(20, entries(1, 9), false, true, 5));  // the answer to the replaced request
  EXPECT_EQ(r.state.jump_missed, 0u);
  // The target matches but ids 1 to 5 do not contain 6, so the miss is counted and the window
  // keeps its lines from 50 on.
  r.apply(history(20, entries(1, 5), false, true, 6));  // lacks its target
  EXPECT_EQ(r.state.jump_missed, 1u);
  EXPECT_EQ(r.news().oldest_id(), 50u);

  r.apply(Event::JumpTo{6});
  r.apply(history(20, entries(1, 9), false, true, 6));
  // Two jumps have been made since seq was read, to 55 and now to 6; the dropped page and the miss
  // added none.
  EXPECT_EQ(r.state.jump_seq, seq + 2);
  EXPECT_EQ(r.state.jump_id, 6u);
  EXPECT_TRUE(r.news().newer);
}

TEST(ChatEventsTest, ShowMessageInAnotherChannelJumpsAfterItsNewestPage) {
  ChatReducer r;
  r.state.channels.push_back(channel(21, "dev", proto::control::ChannelKind::Text));
  EXPECT_EQ(r.apply(Event::ShowMessage{21, 7}),
            (Texts{"Session(OpenChannel { channel_id: 21 })", "Session(LoadPins { channel_id: 21 })"}));
  // The target is kept until the newest page arrives, instead of asking for a page around it at
  // once. Since 7 is within 1 to 10, the jump then needs no further request.
  EXPECT_EQ(r.state.text_chats.at(21).jump_after_load, 7u);
  const auto seq = r.state.jump_seq;
  // The user reads it at once, so the last step marks it read.
  EXPECT_EQ(r.apply(history(21, entries(1, 10))), Texts{"Session(MarkRead { channel_id: 21, message_id: 10 })"});
  EXPECT_EQ(r.state.jump_seq, seq + 1);
  EXPECT_EQ(r.state.jump_id, 7u);
}

TEST(ChatEventsTest, EditsDeletionsReactionsAndPins) {
  ChatReducer r;
  auto& line = r.news().lines[4];  // id 5
  line.mine = true;
  line.files = {proto::control::FileInfo{3, "a.txt", 1, "text/plain"}};
  r.news().lines[6].mine = true;  // id 7, the newest of ours

  r.apply(Event::EditLast{});
  ASSERT_TRUE(r.news().editing);
  EXPECT_EQ(r.news().editing->first, 7u);
  EXPECT_EQ(r.apply(Event::SendChat{" m7 "}), Texts{});  // unchanged: leaves editing mode
  EXPECT_FALSE(r.news().editing);

  r.apply(Event::EditMessage{6});  // not ours
  EXPECT_FALSE(r.news().editing);
  r.apply(Event::EditMessage{7});
  EXPECT_EQ(r.apply(Event::SendChat{"   "}), Texts{});  // no files: stays editing
  EXPECT_TRUE(r.news().editing);
  r.apply(Event::EditMessage{5});
  EXPECT_EQ(r.apply(Event::SendChat{"  "}), Texts{"Session(EditChat { channel_id: 20, message_id: 5, text: \"\" })"});
  r.apply(Event::EditMessage{5});
  EXPECT_EQ(r.apply(Event::SendChat{"\u3000new\u00A0"}),
            Texts{"Session(EditChat { channel_id: 20, message_id: 5, text: \"new\" })"});

  // Deleting needs the line to be held but, unlike editing, not to be ours: 4 goes out, while 99
  // is outside 1 to 10.
  EXPECT_EQ(r.apply(Event::DeleteMessage{4}), Texts{"Session(DeleteChat { channel_id: 20, message_id: 4 })"});
  EXPECT_EQ(r.apply(Event::DeleteMessage{99}), Texts{});
  EXPECT_EQ(r.apply(Event::React{4, "\xF0\x9F\x91\x8D", true}),
            Texts{"Session(React { channel_id: 20, message_id: 4, emoji: \"\xF0\x9F\x91\x8D\", on: true })"});
  EXPECT_EQ(r.apply(Event::React{4, "a", true}), Texts{});  // not a valid reaction
  EXPECT_EQ(r.apply(Event::PinMessage{4, true}),
            Texts{"Session(PinMessage { channel_id: 20, message_id: 4, pinned: true })"});
  EXPECT_EQ(r.apply(Event::PinMessage{0, true}), Texts{});
}

TEST(ChatEventsTest, TypingIsThrottledAndNeverAnnouncedInTheCallChat) {
  ChatReducer r;
  EXPECT_EQ(r.apply(Event::Typing{}), Texts{"Session(Typing { channel_id: 20 })"});
  r.advance(std::chrono::seconds(2));
  EXPECT_EQ(r.apply(Event::Typing{}), Texts{});
  // This makes three seconds since the last notice that went out; the one suppressed at two
  // seconds did not restart the wait.
  r.advance(std::chrono::seconds(1));
  EXPECT_EQ(r.apply(Event::Typing{}), Texts{"Session(Typing { channel_id: 20 })"});
  r.apply(Event::SendChat{"x"});  // a send lets the next notice out at once
  EXPECT_EQ(r.apply(Event::Typing{}), Texts{"Session(Typing { channel_id: 20 })"});
  r.apply(Event::ShowVoiceChat{});
  // Five seconds exceed the wait shown above, so the silence comes from the call chat and not from
  // the throttle.
  r.advance(std::chrono::seconds(5));
  EXPECT_EQ(r.apply(Event::Typing{}), Texts{});

  // Others' typing: listed until their message arrives; our own person never.
  proto::control::server::TypingStarted t{20, 200};
  r.apply(control(t));
  r.apply(control(proto::control::server::TypingStarted{20, 100}));
  EXPECT_EQ(r.state.typing.people(20, r.now), std::vector<std::uint32_t>{200});
  // The message names user 2, whom the fixture ties to person 200, and that link is what ends the
  // typing entry.
  r.apply(session(chat(20, 11, 2)));
  EXPECT_TRUE(r.state.typing.people(20, r.now).empty());
}

// A newest page leaves the replaced lines' storage to the ticks, which free it a slice at a time; no
// other event frees any of it.
TEST(ChatEventsTest, ReplacedLinesAreFreedOverTheNextTicks) {
  ChatReducer r(1, 500);
  while (r.state.spent_lines.size() > 0) r.apply(Event::Tick{});  // what the first page left
  r.apply(history(20, entries(1, 500)));
  EXPECT_EQ(r.state.spent_lines.size(), 500u);
  r.apply(session(chat(20, 501, 2)));
  EXPECT_EQ(r.state.spent_lines.size(), 500u);
  // The count is unsigned, so the loop ends at 0 only if kSlice divides 500; otherwise left would
  // wrap round to a huge value and the size check would fail.
  for (std::size_t left = 500; left > 0; left -= SpentLines::kSlice) {
    EXPECT_EQ(r.state.spent_lines.size(), left);
    r.apply(Event::Tick{});
  }
  EXPECT_EQ(r.state.spent_lines.size(), 0u);
  EXPECT_EQ(ids(r.news().lines), range(2, 501));
}

TEST(ChatEventsTest, LinkPreviewsOnlyForTheirLine) {
  ChatReducer r;
  r.apply(session(chat(20, 11, 2, "look https://x.org")));
  const auto link = [&](std::uint64_t id, std::string url) {
    SessionEvent::LinkPreview p;
    p.channel_id = 20;
    p.message_id = id;
    p.preview = preview(std::move(url));
    return session(std::move(p));
  };
  r.apply(link(11, "https://x.org"));
  r.apply(link(11, "https://x.org"));  // not doubled
  r.apply(link(11, "https://y.org"));  // not in the text
  r.apply(link(12, "https://x.org"));  // no such line
  EXPECT_EQ(r.news().lines.back().previews.size(), 1u);
}

TEST(ChatEventsTest, NotificationSettingsAndLevels) {
  ChatReducer r;
  using proto::control::NotifyLevel;
  EXPECT_EQ(r.apply(Event::SetNotify{20, NotifyLevel::Mentions}), Texts{});  // already in effect
  EXPECT_EQ(r.apply(Event::SetNotify{20, NotifyLevel::All}),
            Texts{"Session(SetNotify { channel_id: 20, level: All })"});
  EXPECT_EQ(r.state.notify_level(20), NotifyLevel::All);
  r.apply(Event::SetNotify{20, NotifyLevel::Mentions});
  // Mentions is the level in effect without an entry, so going back to it removes the entry
  // instead of storing it.
  EXPECT_FALSE(r.state.notify_levels.contains(20));
  EXPECT_EQ(r.apply(Event::SetNotify{10, NotifyLevel::Off}), Texts{});  // a voice channel

  EXPECT_EQ(r.apply(Event::SetDockBadge{true}), Texts{});
  EXPECT_EQ(r.apply(Event::SetDockBadge{false}), Texts{"SaveSettings"});
  // Pauses are compared by value: setting 5 again saves nothing, while 6 does.
  EXPECT_EQ(r.apply(Event::SetNotifyPause{Pause::until(5)}), Texts{"SaveSettings"});
  EXPECT_EQ(r.apply(Event::SetNotifyPause{Pause::until(5)}), Texts{});
  EXPECT_EQ(r.apply(Event::SetNotifyPause{Pause::until(6)}), Texts{"SaveSettings"});
}

}  // namespace
}  // namespace dovrin::appcore
