/*
 * Turns a target into a URI and has GIO launch the default application for it, under a launch
 * context that drops the named environment variables; GIO's error texts are copied before the
 * error is freed.
 */
#include "desktop/links/system_open.h"

#include <gio/gio.h>

#include <memory>

namespace dovrin::desktop::links {
namespace {

struct GFree {
  void operator()(gchar* text) const { g_free(text); }
};

}  // namespace

std::expected<void, std::string> system_open(const std::string& target, std::span<const std::string> unset) {
  std::string uri = target;
  if (target.starts_with('/')) {
    GError* error = nullptr;
    std::unique_ptr<gchar, GFree> file_uri(g_filename_to_uri(target.c_str(), nullptr, &error));
    if (!file_uri) {
      std::string text = error->message;
      g_error_free(error);
      return std::unexpected(std::move(text));
    }
    uri = file_uri.get();
  }
  GAppLaunchContext* context = g_app_launch_context_new();
  for (const std::string& name : unset) g_app_launch_context_unsetenv(context, name.c_str());
  GError* error = nullptr;
  const bool launched = g_app_info_launch_default_for_uri(uri.c_str(), context, &error);
  g_object_unref(context);
  if (!launched) {
    std::string text = error ? error->message : "no application could be started";
    if (error) g_error_free(error);
    return std::unexpected(std::move(text));
  }
  return {};
}

Opener opener(std::vector<std::string> unset) {
  // The closure owns the names, so the span made from them on each call stays valid as long as the
  // closure does.
  return [unset = std::move(unset)](const std::string& target) { return system_open(target, unset); };
}

}  // namespace dovrin::desktop::links
