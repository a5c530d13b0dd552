/*
 * Checks that the alternatives of Event keep their numbers and names, and that a payload crosses
 * threads without a copy. The expected names come from run-time type information, so the
 * compile-time names are compared with an independent source. A table of sample events then ties
 * single alternatives to fixed numbers. The last test sends an event through a bounded channel and
 * compares the address of its bytes on both sides.
 */
#include "appcore/event.h"

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "runtime/channel.h"
#include "runtime/thread.h"

namespace dovrin::appcore {
namespace {

// The name of an alternative as the run-time type information spells it, without the scope of
// `Event`: an account of the type that owes nothing to the compile-time names under test.
template <typename T>
std::string demangled_name() {
  int status = 0;
  // __cxa_demangle returns a buffer from malloc, which the caller owns, so the deleter is
  // std::free and not delete.
  std::unique_ptr<char, void (*)(void*)> full(abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status),
                                              std::free);
  std::string name = status == 0 ? full.get() : "";
  constexpr std::string_view scope = "dovrin::appcore::Event::";
  // `dovrin::appcore::Event::Tick` becomes `Tick`. A failed demangling or a type from another
  // scope gives an empty string, which does not match a real name.
  return name.starts_with(scope) ? name.substr(scope.size()) : "";
}

// The demangled names of the variant's alternatives, by variant number.
template <std::size_t... I>
std::vector<std::string> demangled_names(std::index_sequence<I...>) {
  return {demangled_name<std::variant_alternative_t<I, Event::Variant>>()...};
}

TEST(EventOrder, NinetySevenVariantsInTheirFixedOrder) {
  static_assert(Event::kCount == 97);
  const auto names = demangled_names(std::make_index_sequence<Event::kCount>{});
  for (std::size_t i = 0; i < Event::kCount; ++i) EXPECT_EQ(Event::name_of(i), names[i]) << i;
  // The valid numbers are 0 to 96, so 97 is the first one past the end, and it gives an empty
  // name.
  EXPECT_EQ(Event::name_of(97), "");

  struct Case {
    Event event;
    std::size_t index;
  };
  // The numbers the type itself gives its variants, and the name of the type each holds.
  const Case cases[] = {
      {Event::Connect{"h:1", "ann", "t"}, 0},
      {Event::Connected{}, 3},
      {Event::OpenInvite{InviteUrl{"dovrin://join?host=h"}}, 4},
      {Event::Session{SessionEvent{session::SessionEvent::Ended{"voice session stopped"}}}, 9},
      {Event::Tick{}, 10},
      {Event::SetTransmit{TransmitMode::PushToTalk}, 20},
      {Event::SetNotify{3, proto::control::NotifyLevel::Mentions}, 30},
      {Event::SetNotifyPause{Pause::until(5)}, 34},
      {Event::Typing{}, 50},
      {Event::Search{"q", std::nullopt, 7, proto::control::SearchHas::Link, std::nullopt, 100}, 52},
      {Event::SetNs{NsKind::Strong}, 56},
      {Event::AvatarPhotoDone{std::unexpected("not connected")}, 72},
      {Event::UploadDone{1, 99u}, 74},
      {Event::SharePicked{SharePick{SharePick::Cancelled{}}}, 79},
      {Event::ShareStarted{{}}, 84},
      {Event::CameraOn{"cam0", proto::control::Quality::Hd}, 86},
      {Event::CamerasListed{{video::CameraInfo{"id", "Cam", true}}, 3}, 89},
      {Event::RequestCameraKeyframe{4}, 95},
      {Event::DismissSettingsNotice{}, 96},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.event.index(), c.index) << c.event.name();
    EXPECT_EQ(
        c.event.name(),
        std::visit([](const auto& v) { return demangled_name<std::remove_cvref_t<decltype(v)>>(); }, c.event.value));
  }
  static_assert(static_cast<int>(TransmitMode::Open) == 0 && static_cast<int>(TransmitMode::VoiceActivity) == 1 &&
                static_cast<int>(TransmitMode::PushToTalk) == 2);
}

TEST(EventPayload, BytesTravelToAnotherThreadWithoutCopying) {
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>(1 << 20, 7));
  // A plain pointer, so that it adds no owner to the use count checked at the end.
  const auto* original = bytes.get();
  auto [tx, rx] = rt::bounded<Event>(64);
  const std::uint8_t* seen = nullptr;
  std::string name;
  auto consumer = rt::spawn_named("core", [&, rx = std::move(rx)]() mutable {
    // The event is a local of the consumer, so it is destroyed before join() returns. That makes
    // the final count of 1 exact, and `name` and `seen` are read only after the join.
    auto event = rx.recv();
    ASSERT_TRUE(event);
    const auto* attach = event->get_if<Event::AttachFile>();
    ASSERT_NE(attach, nullptr);
    name = attach->name;
    seen = attach->bytes->data();
  });
  // `bytes` is copied into the event, not moved: the test keeps its own share, so the buffer
  // outlives the event and `seen` still points to live memory.
  ASSERT_TRUE(tx.send(Event::AttachFile{"a.png", "image/png", bytes}));
  consumer.join();
  EXPECT_EQ(name, "a.png");
  EXPECT_EQ(seen, original->data());
  EXPECT_EQ(bytes.use_count(), 1);  // the event released its share when the consumer dropped it
}

}  // namespace
}  // namespace dovrin::appcore
