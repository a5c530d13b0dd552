/*
 * Pins down the two pure functions behind the update status: to_json, which turns a status into
 * the text sent out, and after_check, which picks the next status from the previous one and the
 * result of a check. Both are tested by tables of inputs and exact results, without a server or a
 * shell.
 */
#include "desktop/updates/status.h"

#include <gtest/gtest.h>

namespace dovrin::desktop::updates {
namespace {

TEST(UpdateStatus, EachFormIsOneCompactObjectWithEveryMember) {
  // An absent percent or version is written as null and not left out, and a percent of 0 stays
  // distinct from null.
  struct Case {
    Status status;
    std::string json;
  } cases[] = {
      {{Status::Idle{}}, R"({"kind":"idle"})"},
      {{Status::Disabled{}}, R"({"kind":"disabled"})"},
      {{Status::Checking{}}, R"({"kind":"checking"})"},
      {{Status::UpToDate{}}, R"({"kind":"upToDate"})"},
      {{Status::Available{"0.15.0", true}}, R"({"kind":"available","version":"0.15.0","canInstall":true})"},
      {{Status::Available{"1.0.0-rc.1", false}}, R"({"kind":"available","version":"1.0.0-rc.1","canInstall":false})"},
      {{Status::Downloading{"0.15.0", std::nullopt}}, R"({"kind":"downloading","version":"0.15.0","percent":null})"},
      {{Status::Downloading{"0.15.0", 0}}, R"({"kind":"downloading","version":"0.15.0","percent":0})"},
      {{Status::Downloading{"0.15.0", 100}}, R"({"kind":"downloading","version":"0.15.0","percent":100})"},
      {{Status::Installing{"0.15.0"}}, R"({"kind":"installing","version":"0.15.0"})"},
      {{Status::Failed{"Couldn't reach the update server. Is Tailscale connected?", std::nullopt}},
       R"({"kind":"failed","message":"Couldn't reach the update server. Is Tailscale connected?","version":null})"},
      {{Status::Failed{"The update couldn't be installed. Your app is unchanged.", "0.15.0"}},
       R"({"kind":"failed","message":"The update couldn't be installed. Your app is unchanged.","version":"0.15.0"})"},
      {{Status::Failed{"say \"hi\"\n", "v\\1"}}, R"({"kind":"failed","message":"say \"hi\"\n","version":"v\\1"})"},
  };
  // Compared as text, so the order of the members and the lack of spaces count too.
  for (const Case& c : cases) EXPECT_EQ(to_json(c.status), c.json);
}

TEST(UpdateStatus, AfterCheck) {
  const Status available{Status::Available{"0.15.0", true}};
  const Status failed{Status::Failed{"x", "0.15.0"}};
  // The three results of a check: an error with its message, success with nothing newer, and
  // success with a version.
  const CheckOutcome failure = std::unexpected(std::string("M"));
  const CheckOutcome nothing = std::optional<std::string>();
  const CheckOutcome found = std::optional<std::string>("0.16.0");
  // A failed manual check replaces the status with its message and no version; a failed automatic
  // one gives back the previous status. With nothing newer, a manual check ends in upToDate and an
  // automatic one in idle. A found version wins in both modes and takes over can_install.
  struct Case {
    Status previous;
    bool manual;
    CheckOutcome outcome;
    bool can_install;
    Status expected;
  } cases[] = {
      {available, true, failure, true, {Status::Failed{"M", std::nullopt}}},
      {available, false, failure, true, available},
      {failed, false, failure, false, failed},
      {{Status::Idle{}}, false, failure, true, {Status::Idle{}}},
      {available, true, nothing, true, {Status::UpToDate{}}},
      {{Status::UpToDate{}}, false, nothing, true, {Status::Idle{}}},
      {failed, false, nothing, true, {Status::Idle{}}},
      {{Status::Idle{}}, true, found, true, {Status::Available{"0.16.0", true}}},
      {{Status::Idle{}}, false, found, false, {Status::Available{"0.16.0", false}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(after_check(c.previous, c.manual, c.outcome, c.can_install), c.expected)
        << to_json(c.previous) << " manual=" << c.manual;
  }
}

}  // namespace
}  // namespace dovrin::desktop::updates
