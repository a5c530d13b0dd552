// The jobs that move files: chat uploads and downloads and the avatar photo.

#include <fmt/format.h>

#include "appcore/avatar/cache.h"
#include "appcore/backend/backend.h"
#include "runtime/log.h"

namespace dovrin::appcore {

namespace {

// Each chat upload, download or avatar change becomes one job with a thread of its own. The
// calling thread only checks the preconditions and moves or copies everything the job needs into
// its closure, so a running job touches no `Backend` member. Inside the job a `Reporter` sends
// events to the results channel that `poll` drains. A missing target, a failed transfer and a
// thread that could not be started all end in the same Done event as a success, so the requester
// gets an answer either way.
constexpr std::string_view kLog = "appcore::backend";

// What a file command without bytes sends. Named, so that choosing between it and the command's bytes
// binds a reference instead of copying the bytes.
const std::vector<std::uint8_t> kNoBytes;

// How a file job reports: progress without waiting (lost when the channel is full), the final event
// waiting for room; the wake callback after each.
class Reporter {
 public:
  Reporter(rt::Sender<Bg> tx, session::WakeFn wake) : tx_(std::move(tx)), wake_(std::move(wake)) {}

  void progress(Event event) {
    (void)tx_.try_send(Bg{Bg::Ready{std::move(event)}});
    // After the send, so that whoever is woken can already find the event.
    ring();
  }
  void done(Event event) {
    (void)tx_.send(Bg{Bg::Ready{std::move(event)}});
    ring();
  }

 private:
  void ring() const {
    // Two tests, because the handle may be empty and so may the callable behind it.
    if (wake_ && *wake_) (*wake_)();
  }
  rt::Sender<Bg> tx_;
  session::WakeFn wake_;
};

}  // namespace

// Compares with the last total that was due, not the last one seen, so small steps add up. The
// first test guards the unsigned subtraction: with `last_` at 100 and a total of 90 the difference
// would wrap to a huge number and count as due.
bool backend::ByteSteps::due(std::uint64_t total) {
  if (total < last_ || total - last_ < kStep) return false;
  last_ = total;
  return true;
}

// The negated comparison also turns NaN away, which would otherwise end up in `last_` and block
// every later step. From 0.50, a fraction of 0.51 is not due and 0.53 is; a fraction that goes
// back is not due either.
bool backend::FractionSteps::due(float fraction) {
  if (!(fraction - last_ >= 0.02f)) return false;
  last_ = fraction;
  return true;
}

void Backend::upload(Command::Upload&& command) {
  // Copied out first: `command` is moved into the job, and the start failure handler below still
  // needs the key.
  const std::uint64_t key = command.key;
  auto target = transfer_target();
  if (!target) {
    offer(Bg{Bg::Ready{Event::UploadDone{key, std::unexpected(std::string("not connected"))}}});
    return;
  }
  auto job = [c = std::move(command), target = *target, report = Reporter(results_tx_, wake_),
              timeouts = setup_.transfer]() mutable {
    const auto& bytes = c.bytes ? *c.bytes : kNoBytes;
    backend::ByteSteps steps;
    auto sent = net::transfer::upload(
        target.first, target.second, c.channel_id, c.name, c.mime, bytes,
        [&](std::uint64_t total) {
          // Runs on the job's thread; a last stretch shorter than a step goes unreported, and the
          // Done event closes it.
          if (steps.due(total)) report.progress(Event::UploadProgress{c.key, total});
        },
        timeouts);
    if (!sent) {
      log::warn(kLog, fmt::format("upload failed: {}", sent.error().message()),
                {{"key", c.key}, {"size", static_cast<std::uint64_t>(bytes.size())}});
      report.done(Event::UploadDone{c.key, std::unexpected(sent.error().message())});
      return;
    }
    report.done(Event::UploadDone{c.key, *sent});
  };
  // When the thread cannot start, the job is gone together with its `Reporter`, so this handler
  // builds the final event from the key alone.
  launch("upload", std::move(job), [key](std::error_code) {
    return Bg{Bg::Ready{Event::UploadDone{key, std::unexpected(std::string("could not start the upload"))}}};
  });
}

void Backend::sweep_downloads() {
  auto folder = downloads_dir();
  if (!folder) return;
  // Nobody waits for the sweep, hence no event and no failure handler. The clock is read when the
  // job runs, not when it is queued.
  launch("download-sweep",
         [folder = std::move(*folder)] {
           backend::sweep_part_files(folder, std::filesystem::file_time_type::clock::now());
         },
         {});
}

void Backend::download(Command::Download&& command) {
  const std::uint64_t file_id = command.file_id;
  auto target = transfer_target();
  auto folder = downloads_dir();
  // Both are checked before launching, so one message covers either cause.
  if (!target || !folder) {
    offer(Bg{Bg::Ready{
        Event::DownloadDone{file_id, std::unexpected(std::string("not connected, or no Downloads folder"))}}});
    return;
  }
  auto job = [file_id, target = *target, folder = *folder, report = Reporter(results_tx_, wake_),
              timeouts = setup_.transfer]() mutable {
    backend::ByteSteps steps;
    auto saved = backend::save_download(
        target.first, target.second, file_id, folder,
        [&](std::uint64_t total) {
          if (steps.due(total)) report.progress(Event::DownloadProgress{file_id, total});
        },
        timeouts);
    if (!saved) {
      log::warn(kLog, fmt::format("download failed: {}", saved.error()), {{"file_id", file_id}});
      report.done(Event::DownloadDone{file_id, std::unexpected(saved.error())});
      return;
    }
    // The path is the one the file finally got, as `save_download` returns it.
    report.done(Event::DownloadDone{file_id, saved->string()});
  };
  launch("download", std::move(job), [file_id](std::error_code) {
    return Bg{Bg::Ready{Event::DownloadDone{file_id, std::unexpected(std::string("could not start the download"))}}};
  });
}

// Sets the photo, or removes it when `photo` is empty; both ways end in `AvatarPhotoDone`.
void Backend::avatar_photo(std::optional<Command::SetAvatarPhoto> photo) {
  auto target = transfer_target();
  if (!target) {
    offer(Bg{Bg::Ready{Event::AvatarPhotoDone{std::unexpected(std::string("not connected"))}}});
    return;
  }
  std::optional<std::filesystem::path> avatars;
  if (auto cache = cache_dir()) avatars = *cache / "avatars";
  auto job = [photo = std::move(photo), target = *target, avatars = std::move(avatars),
              report = Reporter(results_tx_, wake_), timeouts = setup_.transfer]() mutable {
    // Starts as a success with an empty string, which is what a removal reports when it goes well.
    std::expected<std::string, net::transfer::TransferError> changed = std::string();
    if (photo) {
      const auto& bytes = photo->bytes ? *photo->bytes : kNoBytes;
      changed = net::transfer::upload_avatar(target.first, target.second, photo->mime, bytes, timeouts);
    } else if (auto removed = net::transfer::remove_avatar(target.first, target.second, timeouts); !removed) {
      changed = std::unexpected(removed.error());
    }
    if (!changed) {
      log::warn(kLog, fmt::format("avatar photo change failed: {}", changed.error().message()));
      report.done(Event::AvatarPhotoDone{std::unexpected(backend::photo_error(changed.error()))});
      return;
    }
    // Only a new photo for which the server returned a non-empty string is cached, and only when
    // there is a cache folder. A failure here is just logged, since the server has already
    // accepted the change.
    if (photo && !changed->empty() && avatars && photo->bytes) {
      if (auto stored = avatar::store(*avatars, *changed, *photo->bytes); !stored) {
        log::warn(kLog, fmt::format("caching our own avatar photo failed: {}", stored.error()));
      }
    }
    report.done(Event::AvatarPhotoDone{std::move(*changed)});
  };
  launch("avatar-photo", std::move(job), [](std::error_code) {
    return Bg{Bg::Ready{Event::AvatarPhotoDone{std::unexpected(std::string("could not start the upload"))}}};
  });
}

// Recognises one protocol error by the start of its detail text and words it for the user;
// anything else keeps its own message.
std::string backend::photo_error(const net::transfer::TransferError& error) {
  if (error.kind() == net::transfer::TransferError::Kind::Protocol &&
      error.detail().starts_with("invalid control message")) {
    return "This server is too old for photos";
  }
  return error.message();
}

}  // namespace dovrin::appcore
