// Key grabs on the root window of GDK's X display. A passive grab catches the combination whatever
// window has the focus; it is taken once per state of CapsLock and NumLock, since the server compares
// the lock modifiers too. With detectable auto-repeat a held key sends repeated presses and one release.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <array>
#include <cstring>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "desktop/hotkey/shortcuts.h"
#include "desktop/hotkey/xkb_names.h"

namespace dovrin::desktop::hotkey {
namespace {

// The keycode of the key with XKB name `name` ("AC01") in the display's keymap, aliases included.
std::optional<KeyCode> keycode_named(Display* display, const std::string& name) {
  // Asks for no map parts, just the description with its keycode range; the names are loaded into
  // it below, and it must be freed on the way out.
  XkbDescPtr keymap = XkbGetMap(display, 0, XkbUseCoreKbd);
  if (!keymap) return std::nullopt;
  std::optional<KeyCode> found;
  if (XkbGetNames(display, XkbKeyNamesMask | XkbKeyAliasesMask, keymap) == Success && keymap->names) {
    // XKB names are fixed four-byte fields with no terminator when full, so the comparison is
    // bounded; shorter names such as "TAB" end at their zero byte.
    const auto same = [&](const char* four) { return std::strncmp(four, name.c_str(), XkbKeyNameLength) == 0; };
    std::string real = name;
    for (int i = 0; i < keymap->names->num_key_aliases; ++i) {
      if (same(keymap->names->key_aliases[i].alias)) {
        real.assign(keymap->names->key_aliases[i].real, strnlen(keymap->names->key_aliases[i].real, XkbKeyNameLength));
      }
    }
    // An alias has been swapped for its real name by now, because the per-key entries hold real
    // names only. The lowest matching keycode wins.
    for (int code = keymap->min_key_code; code <= keymap->max_key_code && !found; ++code) {
      if (std::strncmp(keymap->names->keys[code].name, real.c_str(), XkbKeyNameLength) == 0)
        found = static_cast<KeyCode>(code);
    }
  }
  XkbFreeKeyboard(keymap, 0, True);
  return found;
}

// Holds at most one grab and feeds its key events to the handler. The GDK filter goes in with the
// first grab attempt on an X11 display and stays until destruction; between grabs it lets events
// pass because taken_ is empty.
class X11Shortcuts final : public Shortcuts {
 public:
  explicit X11Shortcuts(KeyHandler on_key) : on_key_(std::move(on_key)) {}
  ~X11Shortcuts() override {
    (void)release();
    // GDK keeps the raw pointer to this object, so leaving the filter in place would have it call
    // into a destroyed one.
    if (filtering_) gdk_window_remove_filter(nullptr, &X11Shortcuts::filter, this);
  }
  // The filter is registered with this object's address, and a copy would also give back the same
  // grab twice.
  X11Shortcuts(const X11Shortcuts&) = delete;
  X11Shortcuts& operator=(const X11Shortcuts&) = delete;

  std::expected<void, std::string> grab(const Accelerator& combination) override {
    // The old combination goes first, so a failure further down leaves nothing taken.
    if (auto released = release(); !released) return released;
    GdkDisplay* gdk = gdk_display_get_default();
    if (!gdk || !GDK_IS_X11_DISPLAY(gdk)) return std::unexpected(std::string("global shortcuts need an X11 display"));
    Display* display = GDK_DISPLAY_XDISPLAY(gdk);
    if (!filtering_) {
      gdk_window_add_filter(nullptr, &X11Shortcuts::filter, this);
      filtering_ = true;
      Bool supported = False;
      // Without this setting each auto-repeat would also deliver a KeyRelease, and a held key
      // would look like a string of short presses.
      XkbSetDetectableAutoRepeat(display, True, &supported);
    }
    const auto name = xkb_key_name(combination.code);
    const auto keycode = name ? keycode_named(display, *name) : std::nullopt;
    if (!keycode) return std::unexpected(fmt::format("no key {} on this keyboard", combination.code));
    const Window root = DefaultRootWindow(display);
    // X reports a refused grab asynchronously, and an untrapped error would end the process under
    // GDK's handler. The sync below makes the server work through all the grabs before the trap is
    // read.
    gdk_x11_display_error_trap_push(gdk);
    for (unsigned locks : lock_variants(display))
      XGrabKey(display, *keycode, combination.modifiers | locks, root, False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    if (const int error = gdk_x11_display_error_trap_pop(gdk); error != 0) {
      // Some lock variants may have succeeded although one was refused, so all of them are taken
      // back.
      ungrab(display, *keycode, combination.modifiers);
      // BadAccess is the X server's answer when another client already holds the same key and
      // modifiers.
      if (error == BadAccess) return std::unexpected(std::string("the combination is taken by another client"));
      std::array<char, 128> text{};
      XGetErrorText(display, error, text.data(), static_cast<int>(text.size()));
      return std::unexpected(fmt::format("grabbing the key failed: {}", text.data()));
    }
    // Recorded only after every variant succeeded; from here on the filter claims the key's
    // events.
    taken_ = Taken{*keycode, combination.modifiers, root};
    return {};
  }

  std::expected<void, std::string> release() override {
    if (!taken_) return {};
    // Emptied before anything can fail, so a failed release is reported once and does not block
    // the next grab.
    const Taken taken = *std::exchange(taken_, std::nullopt);
    GdkDisplay* gdk = gdk_display_get_default();
    if (!gdk || !GDK_IS_X11_DISPLAY(gdk)) return std::unexpected(std::string("the X display is gone"));
    Display* display = GDK_DISPLAY_XDISPLAY(gdk);
    gdk_x11_display_error_trap_push(gdk);
    ungrab(display, taken.keycode, taken.modifiers);
    XSync(display, False);
    if (const int error = gdk_x11_display_error_trap_pop(gdk); error != 0) {
      std::array<char, 128> text{};
      XGetErrorText(display, error, text.data(), static_cast<int>(text.size()));
      return std::unexpected(fmt::format("releasing the key failed: {}", text.data()));
    }
    return {};
  }

 private:
  // What was grabbed, kept so that release and the filter work from the same keycode.
  struct Taken {
    KeyCode keycode = 0;
    unsigned modifiers = 0;
    Window root = 0;
  };

  // The lock states to grab the combination under: none, CapsLock, NumLock and both.
  static std::array<unsigned, 4> lock_variants(Display* display) {
    unsigned num_lock = XkbKeysymToModifiers(display, XK_Num_Lock);
    // With no modifier bound to Num_Lock, Mod2, its customary place, is used.
    if (num_lock == 0) num_lock = Mod2Mask;
    // With NumLock on Mod2 the variants are 0, 2, 16 and 18, so Ctrl+Shift (5) is grabbed as 5, 7,
    // 21 and 23.
    return {0u, LockMask, num_lock, LockMask | num_lock};
  }

  static void ungrab(Display* display, KeyCode keycode, unsigned modifiers) {
    const Window root = DefaultRootWindow(display);
    for (unsigned locks : lock_variants(display)) XUngrabKey(display, keycode, modifiers | locks, root);
  }

  // Every X event passes here before GDK sees it; the grab's key events on the root window are ours.
  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer self) {
    auto& me = *static_cast<X11Shortcuts*>(self);
    const auto* event = static_cast<const XEvent*>(native);
    if ((event->type != KeyPress && event->type != KeyRelease) || !me.taken_) return GDK_FILTER_CONTINUE;
    // Modifiers are not compared: if Ctrl is let go before the key, the key's release must still
    // reach the handler.
    if (event->xkey.window != me.taken_->root || event->xkey.keycode != me.taken_->keycode) return GDK_FILTER_CONTINUE;
    if (me.on_key_) me.on_key_(event->type == KeyPress);
    // Removing the event keeps GDK from handling the key as well.
    return GDK_FILTER_REMOVE;
  }

  KeyHandler on_key_;
  std::optional<Taken> taken_;
  bool filtering_ = false;
};

}  // namespace

// Construction only stores the handler and touches no display, which is why it may happen on any
// thread.
std::unique_ptr<Shortcuts> system_shortcuts(KeyHandler on_key) {
  return std::make_unique<X11Shortcuts>(std::move(on_key));
}

}  // namespace dovrin::desktop::hotkey
