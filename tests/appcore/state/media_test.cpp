// Files, photos, the screen share, watching and the camera in the reducer.

#include <algorithm>

#include <gtest/gtest.h>

#include "appcore/state/content_hash.h"
#include "tests/appcore/state/fixture.h"

namespace dovrin::appcore {
namespace {

using testing::Reducer;
using testing::Texts;

Bytes bytes(std::size_t n, std::uint8_t fill = 7) { return std::make_shared<std::vector<std::uint8_t>>(n, fill); }

// The commands' names, with the session command's own name for `Session`.
Texts names(const Commands& commands) {
  Texts out;
  for (const auto& c : commands) {
    if (const auto* s = c.get_if<Command::Session>()) {
      out.push_back("Session:" + std::string(s->cmd.name()));
    } else {
      out.emplace_back(c.name());
    }
  }
  return out;
}

struct MediaReducer : Reducer {
  Texts run(Event e) { return names(state.update(std::move(e), now)); }
};

TEST(ContentHash, TellsContentApart) {
  const std::vector<std::uint8_t> a(1000, 1), b(1000, 2), c(1001, 1);
  EXPECT_EQ(content_hash(a), content_hash(std::vector<std::uint8_t>(1000, 1)));
  EXPECT_NE(content_hash(a), content_hash(b));
  EXPECT_NE(content_hash(a), content_hash(c));
  EXPECT_NE(content_hash({}), content_hash(std::vector<std::uint8_t>{0}));
}

TEST(MediaTest, AttachingKeepsAtMostFiveDistinctRowsWithTheirLimits) {
  MediaReducer r;
  EXPECT_EQ(r.run(Event::AttachFile{"a", "x", bytes(10)}), Texts{});  // not connected
  EXPECT_TRUE(r.state.uploads.empty());
  r.connect();
  EXPECT_EQ(r.run(Event::AttachFile{"a", "x", bytes(10)}), Texts{"Upload"});
  EXPECT_EQ(r.run(Event::AttachFile{"a again", "x", bytes(10)}), Texts{});  // the same bytes
  EXPECT_EQ(r.run(Event::AttachFile{"max", "x", bytes(26'214'400)}), Texts{"Upload"});
  EXPECT_EQ(r.run(Event::AttachFile{"big", "x", bytes(26'214'401)}), Texts{});
  EXPECT_EQ(r.run(Event::AttachFile{"empty", "x", bytes(0)}), Texts{});
  ASSERT_EQ(r.state.uploads.size(), 4u);
  EXPECT_EQ(r.state.uploads[2].error, std::optional<std::string>("bigger than 25 MB"));
  EXPECT_EQ(r.state.uploads[3].error, std::optional<std::string>("files must be 1 byte to 25 MB"));
  EXPECT_EQ(r.state.uploads[1].key, 2u);
  // A failed row does not block the same bytes.
  EXPECT_EQ(r.run(Event::AttachFile{"empty 2", "x", bytes(0)}), Texts{});
  EXPECT_EQ(r.state.uploads.size(), 5u);
  EXPECT_EQ(r.run(Event::AttachFile{"sixth", "x", bytes(3, 9)}), Texts{});
  EXPECT_EQ(r.state.uploads.size(), 5u);

  const auto key = r.state.uploads[0].key;
  r.run(Event::UploadProgress{key, 5});
  EXPECT_EQ(r.state.uploads[0].sent, 5u);
  r.run(Event::UploadDone{key, 77});
  EXPECT_EQ(r.state.uploads[0].sent, 10u);
  EXPECT_EQ(r.state.uploads[0].file_id, std::optional<std::uint64_t>(77));
  r.run(Event::RemoveUpload{key});
  r.run(Event::UploadDone{key, std::unexpected(std::string("late"))});  // no row: ignored
  EXPECT_EQ(r.state.uploads.size(), 4u);
}

TEST(MediaTest, DownloadsRunOnceAndRevealWhatWasSaved) {
  MediaReducer r;
  EXPECT_EQ(r.run(Event::DownloadFile{5, 100}), Texts{});
  r.connect();
  EXPECT_EQ(r.run(Event::DownloadFile{5, 100}), Texts{"Download"});
  EXPECT_EQ(r.run(Event::DownloadFile{5, 100}), Texts{});  // running
  r.run(Event::DownloadProgress{5, 40});
  EXPECT_EQ(r.state.downloads.at(5).received, 40u);
  EXPECT_EQ(r.run(Event::DownloadDone{5, std::string("/d/a.txt")}), Texts{"Reveal"});
  EXPECT_EQ(r.state.downloads.at(5).received, 100u);
  EXPECT_EQ(r.run(Event::DownloadFile{5, 100}), Texts{"Download"});  // again after it finished
  EXPECT_EQ(r.run(Event::DownloadDone{5, std::unexpected(std::string("disk full"))}), Texts{});
  EXPECT_EQ(r.state.downloads.at(5).error, std::optional<std::string>("disk full"));
  EXPECT_EQ(r.run(Event::DownloadDone{6, std::string("/d/b")}), Texts{});  // no row
}

TEST(MediaTest, PhotoChangesAreCheckedAndOneAtATime) {
  MediaReducer r;
  r.connect();
  EXPECT_EQ(r.run(Event::SetAvatarPhoto{"image/png", bytes(131'073)}), Texts{});
  EXPECT_EQ(r.state.photo_error, std::optional<std::string>("photos must be at most 128 KB"));
  EXPECT_EQ(r.run(Event::SetAvatarPhoto{"image/png", bytes(131'072)}), Texts{"SetAvatarPhoto"});
  EXPECT_TRUE(r.state.photo_busy);
  EXPECT_FALSE(r.state.photo_error);
  EXPECT_EQ(r.run(Event::RemoveAvatarPhoto{}), Texts{});  // busy
  r.run(Event::AvatarPhotoDone{std::unexpected(std::string("This server is too old for photos"))});
  EXPECT_FALSE(r.state.photo_busy);
  EXPECT_EQ(r.state.photo_error, std::optional<std::string>("This server is too old for photos"));
  EXPECT_EQ(r.run(Event::RemoveAvatarPhoto{}), Texts{"RemoveAvatarPhoto"});
}

TEST(MediaTest, ShareMovesThroughItsStates) {
  MediaReducer r;
  r.connect();
  using P = ShareState::Phase;
  EXPECT_EQ(r.run(Event::StartShare{30}), Texts{"PickShare"});
  EXPECT_EQ(r.run(Event::StartShare{15}), Texts{});  // already picking
  EXPECT_EQ(r.run(Event::SharePicked{SharePick{SharePick::Chosen{}}}), Texts{"Session:StartShare"});
  EXPECT_EQ(r.state.share, (ShareState{P::Asking, 30}));
  // The server's agreement moves it to Starting (applied by the server-message handling).
  r.state.share.phase = P::Starting;
  EXPECT_EQ(r.run(Event::Session{SessionEvent{SessionEvent::ScreenKeyframe{}}}), Texts{"ShareKeyframe"});
  EXPECT_EQ(r.run(Event::ShareStarted{{}}), Texts{});
  EXPECT_EQ(r.state.share.phase, P::On);
  EXPECT_EQ(r.run(Event::ShareEnded{std::string("window closed")}), (Texts{"Session:StopShare", "StopShare"}));
  EXPECT_EQ(r.state.share.phase, P::Off);
  EXPECT_EQ(r.state.share_error, std::optional<std::string>("window closed"));
  EXPECT_EQ(r.run(Event::ShareEnded{std::nullopt}), Texts{});  // late

  EXPECT_EQ(r.run(Event::StartShare{30}), Texts{"PickShare"});
  EXPECT_EQ(r.run(Event::StopShare{}), Texts{"StopShare"});
  // A pick that arrives after the stop releases what was picked.
  EXPECT_EQ(r.run(Event::SharePicked{SharePick{SharePick::Chosen{}}}), Texts{"StopShare"});
  r.run(Event::StartShare{30});
  r.run(Event::SharePicked{SharePick{SharePick::Failed{"nothing to capture"}}});
  EXPECT_EQ(r.state.share.phase, P::Off);
  EXPECT_EQ(r.state.share_error, std::optional<std::string>("nothing to capture"));
  r.run(Event::StartShare{30});
  r.run(Event::SharePicked{SharePick{SharePick::Chosen{}}});
  r.state.share.phase = P::Starting;
  EXPECT_EQ(r.run(Event::ShareStarted{std::unexpected(std::string("no display"))}),
            (Texts{"Session:StopShare", "StopShare"}));
  EXPECT_EQ(r.state.share_error, std::optional<std::string>("no display"));
}

TEST(MediaTest, CameraMovesThroughItsStatesAndLeavingStopsWithoutSessionCommands) {
  MediaReducer r;
  r.connect();
  using P = CameraState::Phase;
  EXPECT_EQ(r.run(Event::CameraOn{"cam0", proto::control::Quality::Hd}), Texts{"Session:CameraOn"});
  EXPECT_EQ(r.state.camera, (CameraState{P::Asking, "cam0", proto::control::Quality::Hd}));
  EXPECT_EQ(r.run(Event::CameraOn{"cam1", proto::control::Quality::Sd}), Texts{});
  r.state.camera.phase = P::Starting;
  EXPECT_EQ(r.run(Event::RequestCameraKeyframe{1}), Texts{"CameraKeyframe"});
  EXPECT_EQ(r.run(Event::CameraStarted{{}}), Texts{});
  EXPECT_EQ(r.state.camera.phase, P::On);
  EXPECT_EQ(r.run(Event::CameraEnded{"unplugged"}), (Texts{"Session:CameraOff", "StopCamera"}));
  EXPECT_EQ(r.state.camera_error, std::optional<std::string>("unplugged"));

  r.run(Event::CameraOn{"cam0", proto::control::Quality::Sd});
  r.state.camera.phase = P::On;
  r.run(Event::StartShare{30});
  r.run(Event::SharePicked{SharePick{SharePick::Chosen{}}});
  r.state.share.phase = ShareState::Phase::On;
  const auto left = r.run(Event::Leave{});
  EXPECT_NE(std::ranges::find(left, "StopShare"), left.end());
  EXPECT_NE(std::ranges::find(left, "StopCamera"), left.end());
  EXPECT_EQ(std::ranges::find(left, "Session:StopShare"), left.end());
  EXPECT_EQ(std::ranges::find(left, "Session:CameraOff"), left.end());
}

TEST(MediaTest, OthersCamerasAreHiddenOnceAndKeyframesOnlyForReceivedOnes) {
  MediaReducer r;
  r.connect();
  EXPECT_EQ(r.run(Event::HideCamera{1}), Texts{});  // our own tile
  EXPECT_EQ(r.run(Event::HideCamera{2}), Texts{"Session:HideCamera"});
  EXPECT_EQ(r.run(Event::HideCamera{2}), Texts{});
  EXPECT_EQ(r.run(Event::RequestCameraKeyframe{2}), Texts{});  // no camera, and hidden
  EXPECT_EQ(r.run(Event::ShowCamera{2}), Texts{"Session:ShowCamera"});
  EXPECT_EQ(r.run(Event::ShowCamera{2}), Texts{});
  r.state.users.at(2).camera = proto::control::Quality::Sd;
  EXPECT_TRUE(r.state.receives_camera(2));
  EXPECT_EQ(r.run(Event::RequestCameraKeyframe{2}), Texts{"Session:RequestCameraKeyframe"});
  r.state.paused_cameras.insert(2);
  EXPECT_FALSE(r.state.receives_camera(2));

  EXPECT_EQ(r.run(Event::Watch{2}), Texts{"Session:Watch"});
  EXPECT_EQ(r.run(Event::Watch{2}), Texts{});
  EXPECT_EQ(r.run(Event::RequestKeyframe{}), Texts{"Session:RequestKeyframe"});
  EXPECT_EQ(r.run(Event::Unwatch{}), Texts{"Session:Unwatch"});
  EXPECT_EQ(r.run(Event::Unwatch{}), Texts{});

  r.run(Event::CamerasListed{{video::CameraInfo{"c0", "Front", true}}, 3});
  EXPECT_EQ(r.state.camera_permission, CameraPermission::Authorized);
  ASSERT_TRUE(r.state.cameras);
  EXPECT_EQ(r.state.cameras->size(), 1u);
}

}  // namespace
}  // namespace dovrin::appcore
