// Equality and JSON writing of the view records, all through their member tables.
#include "desktop/view/records.h"
#include "desktop/view/levels.h"
#include "desktop/view/view.h"

#include "proto/debug_text.h"
#include "proto/json.h"
#include "proto/members.h"

namespace dovrin::view {

namespace members = proto::members;

// Comparison follows the record's member table, so a field added to a struct but not to its table
// is neither compared nor written to the JSON.
bool ConnView::operator==(const ConnView& other) const { return members::equal(*this, other); }
bool InviteView::operator==(const InviteView& other) const { return members::equal(*this, other); }
bool ChannelView::operator==(const ChannelView& other) const { return members::equal(*this, other); }
bool UserView::operator==(const UserView& other) const { return members::equal(*this, other); }
bool PersonView::operator==(const PersonView& other) const { return members::equal(*this, other); }
bool PreviewView::operator==(const PreviewView& other) const { return members::equal(*this, other); }
bool FileView::operator==(const FileView& other) const { return members::equal(*this, other); }
bool ReplyView::operator==(const ReplyView& other) const { return members::equal(*this, other); }
bool ReactionView::operator==(const ReactionView& other) const { return members::equal(*this, other); }
bool ChatView::operator==(const ChatView& other) const { return members::equal(*this, other); }
bool ReplyingView::operator==(const ReplyingView& other) const { return members::equal(*this, other); }
bool EditingView::operator==(const EditingView& other) const { return members::equal(*this, other); }
bool JumpView::operator==(const JumpView& other) const { return members::equal(*this, other); }
bool SearchResultView::operator==(const SearchResultView& other) const { return members::equal(*this, other); }
bool SearchView::operator==(const SearchView& other) const { return members::equal(*this, other); }
bool PinsView::operator==(const PinsView& other) const { return members::equal(*this, other); }
bool UploadView::operator==(const UploadView& other) const { return members::equal(*this, other); }
bool DownloadView::operator==(const DownloadView& other) const { return members::equal(*this, other); }
bool NsUnavailableView::operator==(const NsUnavailableView& other) const { return members::equal(*this, other); }
bool StatsView::operator==(const StatsView& other) const { return members::equal(*this, other); }
bool TestView::operator==(const TestView& other) const { return members::equal(*this, other); }
bool ShareView::operator==(const ShareView& other) const { return members::equal(*this, other); }
bool CameraDeviceView::operator==(const CameraDeviceView& other) const { return members::equal(*this, other); }
bool CameraView::operator==(const CameraView& other) const { return members::equal(*this, other); }
bool NotificationsView::operator==(const NotificationsView& other) const { return members::equal(*this, other); }
bool View::operator==(const View& other) const { return members::equal(*this, other); }
// A NaN level would make a value unequal even to itself, and so published on every tick; storing
// -100 for an invalid reading prevents that.
bool Levels::operator==(const Levels& other) const { return members::equal(*this, other); }

void View::serialize(std::string& out) const {
  proto::json::Writer w(out);
  members::write_record(w, *this, members::Form::Object);
}

// Text already in `out` stays in front of the object, so a caller that reuses one string must
// clear it between calls.
void Levels::serialize(std::string& out) const {
  proto::json::Writer w(out);
  members::write_record(w, *this, members::Form::Object);
}

namespace {

// Wraps whatever `append` writes in "Some(...)", or writes "None" without calling it. `append`
// gets the contained value and must write to the same `out`, between the two halves of the
// wrapper; 48000 thus becomes "Some(48000)". Calls can nest, as they do for the members of a
// present StatsView.
template <typename T>
void append_optional(std::string& out, const std::optional<T>& value, auto&& append) {
  if (!value) {
    out += "None";
    return;
  }
  out += "Some(";
  append(*value);
  out.push_back(')');
}

}  // namespace

// Member names are spelled out by hand here and not read from the table, so a new StatsView member
// needs its own step. A present but default StatsView gives "Some(StatsView { ns_mode: None, aec:
// None, input_rate: None, output_rate: None, rx_dropped: 0 })".
std::string stats_debug_text(const std::optional<StatsView>& stats) {
  std::string out;
  append_optional(out, stats, [&](const StatsView& s) {
    const auto text = [&](std::string_view t) { proto::append_debug_text(out, t); };
    // The 64-bit parameter lets the 32-bit rates and the 64-bit drop count share this helper
    // without loss.
    const auto number = [&](std::uint64_t n) { proto::json::write_unsigned(out, n); };
    out += "StatsView { ns_mode: ";
    append_optional(out, s.ns_mode, text);
    out += ", aec: ";
    // The `view::` qualifier is needed because the local lambda `text` hides the function that
    // turns the enum into its name; the lambda then writes that name in quotes.
    append_optional(out, s.aec, [&](Aec aec) { text(view::text(aec)); });
    out += ", input_rate: ";
    append_optional(out, s.input_rate, number);
    out += ", output_rate: ";
    append_optional(out, s.output_rate, number);
    out += ", rx_dropped: ";
    // The count is not optional, so it is written bare: zero appears as "0", not "Some(0)" or
    // "None".
    number(s.rx_dropped);
    out += " }";
  });
  return out;
}

}  // namespace dovrin::view
