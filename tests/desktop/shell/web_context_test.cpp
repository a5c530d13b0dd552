// The pages' web context: where a run keeps the pages' storage.

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

#include "desktop/shell/schemes.h"
#include "tests/support/xvfb_server.h"

namespace dovrin::desktop::shell {
namespace {

// Builds two sets of schemes that differ only in `ephemeral_storage` and asks WebKit whether each
// one's context is ephemeral. The callbacks are bare stubs, as the test loads no page. GTK has to
// be up on the private display first.
std::shared_ptr<Schemes> schemes_with(bool ephemeral) {
  SchemeOptions options;
  options.page_extension = false;
  options.ephemeral_storage = ephemeral;
  return Schemes::create(
      std::move(options), [](MainTask) { return false; }, [](WebKitWebView*) { return std::nullopt; },
      [](Call, Responder) {});
}

TEST(WebContext, ARunThatMustLeaveTheUsersFoldersAloneKeepsThePagesStorageInMemory) {
  auto x = testing::XvfbServer::start(320, 240);
  ASSERT_TRUE(x) << x.error();
  ::setenv("DISPLAY", (*x)->display().c_str(), 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  // Reads DISPLAY, so it comes after the setenv; unlike gtk_init, it returns false instead of
  // ending the process when no display opens.
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  // Both stay alive together, which shows that the choice belongs to each context and not to the
  // process.
  auto kept = schemes_with(false);
  auto in_memory = schemes_with(true);
  EXPECT_FALSE(webkit_web_context_is_ephemeral(kept->context()));
  EXPECT_TRUE(webkit_web_context_is_ephemeral(in_memory->context()));
  EXPECT_TRUE(
      webkit_website_data_manager_is_ephemeral(webkit_web_context_get_website_data_manager(in_memory->context())));
}

}  // namespace
}  // namespace dovrin::desktop::shell
