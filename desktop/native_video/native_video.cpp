/*
 * Decodes camera frames off the main thread and draws the pictures on it. A layout is posted to
 * the main thread, where it creates a tile and its decoder together, so a frame finds a decoder
 * only after such a layout has run. Frames then go through `push` into the decoder's session,
 * whose wake call posts `show`, and that swaps the newest picture into the tile. The decoder table
 * is shared between threads under `State::mutex`, while `layers` needs no lock because only
 * main-thread steps touch it.
 */
#include "desktop/native_video/native_video.h"

extern "C" {
#include <libavutil/error.h>
}

#include <glib.h>

#include <map>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "desktop/native_video/layers.h"
#include "desktop/native_video/session.h"
#include "runtime/log.h"

namespace dovrin::desktop::native_video {

// One tile's decoder: the session (none until a key frame with a record), the slot it shares with
// the tile, the action that posts the tile's show step, the frame counter and the need-key flag.
struct Decoder {
  // Guards the session, the counter and `need_key`; `pending` has its own lock, and `wake` is set
  // before the decoder enters the table.
  std::mutex mutex;
  std::unique_ptr<Session> session;
  // Made once and kept for the decoder's life, so its address also tells which decoder a tile
  // belongs to.
  std::shared_ptr<Pending> pending = std::make_shared<Pending>();
  std::function<void()> wake;
  std::uint64_t counter = 0;
  bool need_key = true;
};

// Posted steps hold only weak pointers to this state, so a step still queued when its owner goes
// does nothing.
struct NativeVideo::State : std::enable_shared_from_this<NativeVideo::State> {
  WindowShell& shell;
  HostFinder hosts;
  std::function<void()> before_fall_back;

  // Window label → user → decoder. Held only for lookups, inserts and removals.
  std::mutex mutex;
  std::map<std::string, std::map<std::uint32_t, std::shared_ptr<Decoder>>, std::less<>> decoders;

  // Main thread only: window label → what it draws.
  std::map<std::string, std::unique_ptr<WindowLayers>, std::less<>> layers;

  State(WindowShell& s, HostFinder h) : shell(s), hosts(std::move(h)) {}

  // --- main thread ---

  void layout_step(const std::string& label, const Layout& layout) {
    if (!g_main_context_is_owner(g_main_context_default())) {
      log::warn(kTarget, "native video: layout off the main thread");
      return;
    }
    // The host is looked up only while the window has no layers, so after a failed lookup the next
    // layout tries again.
    auto it = layers.find(label);
    if (it == layers.end()) {
      NoHost why = NoHost::NoWindow;
      std::unique_ptr<HostArea> host = hosts ? hosts(label, why) : nullptr;
      if (!host) {
        if (why == NoHost::NoOverlay) log::warn(kTarget, "native video: the webview has no overlay");
        return;
      }
      it = layers.emplace(label, std::make_unique<WindowLayers>(std::move(host))).first;
    }
    apply(label, *it->second, layout);
  }

  void apply(const std::string& label, WindowLayers& window, const Layout& layout) {
    // Reads three components unchecked and so relies on `read_layout` having refused any other
    // length.
    if (layout.bg) window.set_background({(*layout.bg)[0], (*layout.bg)[1], (*layout.bg)[2]});
    // Removals come first: a user in both lists loses the old tile and decoder and gets new ones,
    // which wait for a key frame.
    for (std::uint32_t user : layout.remove) {
      window.remove(user);
      std::shared_ptr<Decoder> gone;  // discarded after the lock is released
      std::lock_guard lock(mutex);
      if (auto w = decoders.find(label); w != decoders.end()) {
        if (auto d = w->second.find(user); d != w->second.end()) {
          gone = std::move(d->second);
          w->second.erase(d);
        }
      }
    }
    for (const Place& place : layout.place) {
      auto found = window.tiles().find(place.user);
      Tile* tile = found == window.tiles().end() ? nullptr : &found->second;
      if (!tile) {
        auto decoder = std::make_shared<Decoder>();
        // A strong pointer here would close a cycle, state to decoder to `wake` and back, and none
        // of them would ever be freed.
        decoder->wake = [weak = weak_from_this(), label, user = place.user] {
          if (auto self = weak.lock()) self->post_show(label, user);
        };
        tile = &window.add(place.user, decoder->pending);
        std::shared_ptr<Decoder> replaced;
        std::lock_guard lock(mutex);
        // The table can still hold a decoder whose tile has gone; it is swapped out here and let
        // go once the lock, declared after `replaced`, is released.
        replaced = std::exchange(decoders[label][place.user], std::move(decoder));
      }
      window.position(*tile, place);
    }
  }

  void post_show(const std::string& label, std::uint32_t user) {
    shell.post([weak = weak_from_this(), label, user] {
      if (auto self = weak.lock()) self->show(label, user);
    });
  }

  void show(const std::string& label, std::uint32_t user) {
    auto window = layers.find(label);
    // The window or the tile may have gone between the post and this step.
    if (window == layers.end()) return;
    auto it = window->second->tiles().find(user);
    if (it == window->second->tiles().end()) return;
    Tile& tile = it->second;
    tile.pending->scheduled = false;
    std::optional<Surface> picture = tile.pending->take();
    // Nothing is left when the previous step already took this picture: one put just after that
    // step cleared `scheduled` is taken at once, yet its own step still runs.
    if (!picture) return;
    picture->mark_dirty();
    Surface replaced = std::exchange(tile.picture, std::move(*picture));
    if (replaced.main_bound()) {
      replaced.flush();
      tile.pending->give_back(std::move(replaced));
    }
    // The request is emptied as it is read, so one miss by the worker yields one new surface, made
    // here because the host belongs to the main thread.
    if (const auto wanted = tile.pending->take_wanted())
      tile.pending->give_back(window->second->host().make_picture(wanted->first, wanted->second));
    window->second->redraw(tile);
    // The flag lives in the tile, so a user removed and placed again is announced again.
    if (!tile.shown) {
      tile.shown = true;
      (void)shell.emit_to(label, "nativeVideo", note_json({user, true}));
    }
  }

  // --- any thread ---

  std::map<std::uint32_t, std::shared_ptr<Decoder>> take_decoders(std::string_view label) {
    // Only moves the decoders out under the lock; the caller destroys them after it is released,
    // so ending sessions does not hold up other lookups.
    std::lock_guard lock(mutex);
    std::map<std::uint32_t, std::shared_ptr<Decoder>> gone;
    if (auto it = decoders.find(label); it != decoders.end()) {
      gone = std::move(it->second);
      decoders.erase(it);
    }
    return gone;
  }

  // A decoder that could not be set up ends; only while the table still holds that same decoder (a
  // layout may have replaced it meanwhile) does its tile go and the page take the user's frames back.
  void fall_back(std::string_view label, std::uint32_t user, const std::shared_ptr<Decoder>& failed,
                 const std::string& error) {
    log::warn(kTarget, fmt::format("native video: {}; falling back to WebCodecs", error));
    if (before_fall_back) before_fall_back();
    {
      std::lock_guard lock(mutex);
      auto w = decoders.find(label);
      if (w == decoders.end()) return;
      auto d = w->second.find(user);
      if (d == w->second.end() || d->second != failed) return;
      w->second.erase(d);
    }
    // The tile is matched by its `pending`, since a newer layout may have given the user another
    // tile by now. Holding the pointer in the step keeps its address from being reused.
    shell.post([weak = weak_from_this(), label = std::string(label), user, pending = failed->pending] {
      auto self = weak.lock();
      if (!self) return;
      auto window = self->layers.find(label);
      if (window == self->layers.end()) return;
      auto tile = window->second->tiles().find(user);
      if (tile != window->second->tiles().end() && tile->second.pending == pending) window->second->remove(user);
    });
    (void)shell.emit_to(label, "nativeVideo", note_json({user, false}));
  }

  std::optional<bool> push(std::string_view label, std::uint32_t user, ::dovrin::video::reassemble::Frame& frame) {
    std::shared_ptr<Decoder> decoder;
    {
      // The table is locked for the lookup alone. The copied pointer keeps the decoder alive if a
      // layout removes it while this frame is being handled.
      std::lock_guard lock(mutex);
      auto w = decoders.find(label);
      if (w == decoders.end()) return std::nullopt;
      auto d = w->second.find(user);
      if (d == w->second.end()) return std::nullopt;
      decoder = d->second;
    }
    std::unique_lock lock(decoder->mutex);
    // Reads and clears the flag in one step, so an error reported right afterwards is kept for the
    // next push.
    if (decoder->pending->failed.exchange(false)) decoder->need_key = true;
    // A key frame repeating the current record keeps the session; a different record, as after a
    // change of picture size, opens a new one.
    if (frame.key && frame.parameter_sets && (!decoder->session || *frame.parameter_sets != decoder->session->avcc())) {
      decoder->session.reset();
      auto session = Session::open(*frame.parameter_sets, decoder->pending, decoder->wake);
      if (!session) {
        // `fall_back` locks the table, and the two mutexes are never held together.
        lock.unlock();
        fall_back(label, user, decoder, session.error());
        return false;
      }
      decoder->session = std::move(*session);
      log::info(kTarget, "native video: decoder ready");
    }
    // Later frames build on earlier ones, so after a loss they are dropped until a key frame. If
    // frame 5 is refused, 6 and 7 return false, and key frame 8 clears the flag and is queued.
    if (frame.key && decoder->session) {
      decoder->need_key = false;
    } else if (!decoder->session || decoder->need_key) {
      return false;
    }
    // Counts an empty frame too, so the numbers given to `submit` rise but may have gaps: 1, then
    // an empty 2, then 3.
    ++decoder->counter;
    if (frame.data.empty()) {
      decoder->need_key = true;
      return false;
    }
    if (!decoder->session->submit(std::move(frame.data), decoder->counter)) {
      log::warn(kTarget, "native video: decode", {{"st", AVERROR(EAGAIN)}});
      decoder->need_key = true;
      return false;
    }
    return true;
  }
};

NativeVideo::NativeVideo(WindowShell& shell, HostFinder hosts)
    : state_(std::make_shared<State>(shell, std::move(hosts))) {}

NativeVideo::~NativeVideo() = default;

std::expected<void, std::string> NativeVideo::layout(std::string_view window, Layout layout) {
  // The label is copied because the view may end before the step runs. Success means posted, not
  // yet applied.
  const bool posted = state_->shell.post(
      [weak = std::weak_ptr<State>(state_), label = std::string(window), layout = std::move(layout)] {
        if (auto self = weak.lock()) self->layout_step(label, layout);
      });
  if (!posted) return std::unexpected(std::string("the event loop has ended"));
  return {};
}

void NativeVideo::reset(std::string_view label) {
  // From here on `frame` finds no decoder, even before the tiles are cleared. The window keeps its
  // host and background, unlike in `destroyed`.
  auto gone = state_->take_decoders(label);
  gone.clear();
  state_->shell.post([weak = std::weak_ptr<State>(state_), label = std::string(label)] {
    auto self = weak.lock();
    if (!self) return;
    if (auto it = self->layers.find(label); it != self->layers.end()) it->second->clear();
  });
}

void NativeVideo::destroyed(std::string_view label) {
  auto gone = state_->take_decoders(label);
  gone.clear();
  // Passed to `post` without a move, so it can still be called here when the post is refused.
  auto forget = [weak = std::weak_ptr<State>(state_), label = std::string(label)] {
    if (auto self = weak.lock()) {
      if (auto it = self->layers.find(label); it != self->layers.end()) self->layers.erase(it);
    }
  };
  // Windows are also destroyed after the loop ended (on the main thread): then at once.
  if (!state_->shell.post(forget)) forget();
}

std::optional<bool> NativeVideo::frame(std::string_view label, std::uint32_t user,
                                       ::dovrin::video::reassemble::Frame& frame) {
  return state_->push(label, user, frame);
}

void NativeVideo::wait_idle(std::string_view label) {
  std::vector<std::shared_ptr<Decoder>> decoders;
  {
    std::lock_guard lock(state_->mutex);
    if (auto it = state_->decoders.find(label); it != state_->decoders.end())
      for (auto& [user, decoder] : it->second) decoders.push_back(decoder);
  }
  // The table is unlocked by now, so layouts go on during the wait; the decoder's lock is held, so
  // a push to that tile blocks until it ends.
  for (auto& decoder : decoders) {
    std::lock_guard lock(decoder->mutex);
    if (decoder->session) decoder->session->wait_idle();
  }
}

// Stored without a lock, though `fall_back` reads it on the thread that offers frames.
void NativeVideo::set_before_fall_back(std::function<void()> hook) { state_->before_fall_back = std::move(hook); }

}  // namespace dovrin::desktop::native_video
