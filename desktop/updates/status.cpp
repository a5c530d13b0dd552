/*
 * Turns an updater status into the JSON the page gets and works out which status follows a
 * finished check. `to_json` visits the variant, copies the active alternative into a wire record
 * along with its kind name, and encodes it through that record's member table. `after_check`
 * changes nothing itself: it combines the earlier status with the outcome and leaves storing and
 * emitting to its caller.
 */
#include "desktop/updates/status.h"

#include <tuple>

#include "proto/kind_names.h"
#include "proto/members.h"

namespace dovrin::desktop::updates {
namespace wire {

// The JSON forms, one record per shape; every member is always written.
struct Bare {
  // Serves the four alternatives without data, which differ in the JSON only by this text.
  std::string kind;
};
// `Writer` fills the wire records by position, so swapping two members of the same type, such as
// `kind` and `version`, would still compile and exchange their values.
struct Available {
  std::string kind;
  std::string version;
  bool can_install = false;
};
struct Downloading {
  std::string kind;
  std::string version;
  std::optional<std::uint8_t> percent;
};
struct Installing {
  std::string kind;
  std::string version;
};
struct Failed {
  std::string kind;
  std::string message;
  std::optional<std::string> version;
};

}  // namespace wire
}  // namespace dovrin::desktop::updates

namespace dovrin::proto::members {

namespace w = desktop::updates::wire;

template <>
struct Table<w::Bare> {
  static constexpr std::string_view name = "UpdateStatus";
  static constexpr std::string_view expecting = "struct UpdateStatus";
  static constexpr auto fields = std::tuple{always("kind", &w::Bare::kind)};
};
template <>
struct Table<w::Available> : KindNamesOf<"UpdateStatus", w::Available> {
  static constexpr auto fields =
      std::tuple{always("kind", &w::Available::kind), always("version", &w::Available::version),
                 always("canInstall", &w::Available::can_install)};
};
template <>
struct Table<w::Downloading> : KindNamesOf<"UpdateStatus", w::Downloading> {
  static constexpr auto fields =
      std::tuple{always("kind", &w::Downloading::kind), always("version", &w::Downloading::version),
                 always("percent", &w::Downloading::percent)};
};
template <>
struct Table<w::Installing> : KindNamesOf<"UpdateStatus", w::Installing> {
  static constexpr auto fields =
      std::tuple{always("kind", &w::Installing::kind), always("version", &w::Installing::version)};
};
template <>
struct Table<w::Failed> : KindNamesOf<"UpdateStatus", w::Failed> {
  static constexpr auto fields = std::tuple{always("kind", &w::Failed::kind), always("message", &w::Failed::message),
                                            always("version", &w::Failed::version)};
};

}  // namespace dovrin::proto::members

namespace dovrin::desktop::updates {
namespace {

template <typename T>
std::string compact(const T& record) {
  return proto::members::encode_document(record, proto::json::Layout::Compact);
}

// `std::visit` needs a call for every alternative of `Status::value`, so a new alternative does
// not compile until it is handled here.
struct Writer {
  std::string operator()(const Status::Idle&) const { return compact(wire::Bare{"idle"}); }
  std::string operator()(const Status::Disabled&) const { return compact(wire::Bare{"disabled"}); }
  std::string operator()(const Status::Checking&) const { return compact(wire::Bare{"checking"}); }
  std::string operator()(const Status::UpToDate&) const { return compact(wire::Bare{"upToDate"}); }
  std::string operator()(const Status::Available& s) const {
    return compact(wire::Available{"available", s.version, s.can_install});
  }
  std::string operator()(const Status::Downloading& s) const {
    return compact(wire::Downloading{"downloading", s.version, s.percent});
  }
  std::string operator()(const Status::Installing& s) const {
    return compact(wire::Installing{"installing", s.version});
  }
  std::string operator()(const Status::Failed& s) const {
    return compact(wire::Failed{"failed", s.message, s.version});
  }
};

}  // namespace

std::string to_json(const Status& status) { return std::visit(Writer{}, status.value); }

Status after_check(const Status& previous, bool manual, const CheckOutcome& outcome, bool can_install) {
  // An outcome has two levels: failure or success outside, a version or none inside. When an
  // automatic check fails while 0.15.0 is on offer, `previous` brings back Available 0.15.0, so a
  // passing network error does not withdraw the offer; a failed manual check replaces it with
  // Failed.
  if (!outcome) {
    if (!manual) return previous;
    return Status{Status::Failed{outcome.error(), std::nullopt}};
  }
  if (!outcome->has_value()) {
    if (manual) return Status{Status::UpToDate{}};
    return Status{Status::Idle{}};
  }
  // The two stars pass through the success and the optional, both tested above.
  return Status{Status::Available{**outcome, can_install}};
}

}  // namespace dovrin::desktop::updates
