#include "desktop/files/schemes.h"

#include <gtest/gtest.h>

#include <future>

#include "runtime/thread.h"

namespace dovrin::desktop::files {
namespace {

// A request answers on its own named thread with the target that was current when it arrived, even
// when the target changes while it runs.
TEST(SchemeRequests, ARequestKeepsTheTargetItArrivedWithOnItsOwnThread) {
  Target target;
  target.set(TargetValue{"127.0.0.1:4000", 9});
  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();
  auto handler = threaded_scheme(
      target, "dovrinfile", [released](const std::optional<TargetValue>& value, const std::string& path) {
        released.wait();
        Response r;
        r.status = 200;
        r.headers = {{"thread", rt::current_thread_name()},
                     {"target", value ? value->server + " " + std::to_string(value->session) : "none"},
                     {"path", path}};
        return r;
      });

  std::promise<Response> answered;
  handler("/42", [&answered](Response r) { answered.set_value(std::move(r)); });
  target.set(std::nullopt);
  go.set_value();
  const Response r = answered.get_future().get();
  EXPECT_EQ(r.headers, (std::vector<std::pair<std::string, std::string>>{
                           {"thread", "dovrinfile"}, {"target", "127.0.0.1:4000 9"}, {"path", "/42"}}));
}

}  // namespace
}  // namespace dovrin::desktop::files
