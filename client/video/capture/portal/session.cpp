/*
 * Turns a granted session's handle into a PipeWire descriptor on request, and closes the session
 * when its owner drops it. D-Bus carries descriptors beside the message, so the reply holds only
 * an index into the attached list.
 */
#include "client/video/capture/portal/session.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>

#include "runtime/try.h"

namespace dovrin::video::capture::portal {

Session::~Session() { bus_->send(handle_.c_str(), "org.freedesktop.portal.Session", "Close"); }

std::expected<Fd, CaptureError> Session::open_remote() const {
  ObjectPtr<GUnixFDList> fds;
  auto reply = TRY(
      bus_->call(kPortalPath, kScreenCast, "OpenPipeWireRemote",
                 g_variant_new("(o@a{sv})", handle_.c_str(), g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                 "(h)", within_, &fds));
  gint32 index = -1;
  g_variant_get(reply.get(), "(h)", &index);
  // The index comes from another process, so it is checked against the list before use; the list
  // itself may be null.
  if (!fds || index < 0 || index >= g_unix_fd_list_get_length(fds.get()))
    return std::unexpected(CaptureError::portal("OpenPipeWireRemote: no PipeWire connection came with the answer"));
  GError* raw = nullptr;
  Fd fd(g_unix_fd_list_get(fds.get(), index, &raw));  // a duplicate of ours; the list closes its own
  ErrorPtr error(raw);
  if (fd.get() < 0) return std::unexpected(CaptureError::portal("OpenPipeWireRemote: " + message_of(error.get())));
  return fd;
}

}  // namespace dovrin::video::capture::portal
