/*
 * Runs a private PulseAudio server for tests and talks to it as a client. Starting one makes a
 * fresh temporary folder, spawns the server with its home, socket and log in there, and returns
 * once it answers. The other calls reach it through the address in server_, either with the pactl
 * tool or with PulseAudio's blocking simple API. They work only while the object lives, because
 * its destructor ends the process and removes the folder. The tone measurement needs no server and
 * works on samples alone.
 */
#include "tests/support/pulse_daemon.h"

#include <fcntl.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <sstream>
#include <thread>

extern char** environ;

namespace dovrin::testing {

namespace {

using namespace std::chrono_literals;

// The environment of this process with `extra` entries ("NAME=value") put first.
std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  std::vector<std::string> env = extra;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    // The name keeps its '=', so an extra "HOME=/x" replaces "HOME=/root" but leaves an entry such
    // as "HOME_DIR=/y" alone.
    const auto name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const auto& x : extra) replaced = replaced || x.rfind(name, 0) == 0;
    if (!replaced) env.push_back(entry);
  }
  return env;
}

// Builds the null-terminated pointer array that posix_spawn takes. The pointers lead into
// `strings`, which must outlive the result and stay unchanged.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Spawns `argv` with `env`; standard output to `out_fd` (or inherited) and standard error to `err_fd`.
std::expected<pid_t, std::string> spawn(std::vector<std::string> argv, std::vector<std::string> env, int out_fd,
                                        int err_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copies made by dup2 do not carry the close-on-exec flag, so a descriptor opened with
  // O_CLOEXEC reaches the child only as its output or error stream.
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  if (err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  auto args = pointers(argv);
  auto envp = pointers(env);
  pid_t pid = -1;
  // posix_spawnp returns the error number itself instead of setting errno, so the message is made
  // from rc.
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(std::string("cannot run ") + argv[0] + ": " + std::strerror(rc));
  return pid;
}

// A socket file may exist with nobody behind it; only a successful connect shows that the server
// is listening.
bool socket_answers(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The struct starts zeroed and the copy leaves out its last byte, so the path stays
  // null-terminated.
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

std::vector<std::string> PulseDaemon::default_modules() {
  return {
      "module-null-sink sink_name=spk rate=48000 sink_properties=device.description=Speaker",
      "module-null-source source_name=mic rate=48000 max_latency_msec=20 description=Microphone",
      "module-sine-source source_name=tone rate=48000 frequency=440",
  };
}

std::expected<std::unique_ptr<PulseDaemon>, std::string> PulseDaemon::start(const std::vector<std::string>& modules) {
  // mkdtemp replaces the X's in place, so the string must be writable and holds the real path
  // afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "dovrin-pulse-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(std::string("mkdtemp: ") + std::strerror(errno));
  // From here on an early return destroys the object, which ends a server that was already spawned
  // and removes the folder.
  std::unique_ptr<PulseDaemon> daemon(new PulseDaemon());
  daemon->dir_ = pattern;
  ::chmod(pattern.c_str(), 0700);
  const auto socket = daemon->dir_ / "pulse" / "native";
  daemon->server_ = "unix:" + socket.string();

  // With -n the default startup script is skipped, so just the modules given by -L are loaded. The
  // server must stay in the foreground, or the spawned pid would not be the one to watch and stop,
  // and the idle time of -1 keeps it up with no client connected.
  std::vector<std::string> argv = {"pulseaudio",
                                   "-n",
                                   "--daemonize=no",
                                   "--exit-idle-time=-1",
                                   "--log-target=stderr",
                                   "--log-level=info",
                                   "--use-pid-file=no",
                                   "--disable-shm=yes",
                                   "-L",
                                   "module-native-protocol-unix auth-anonymous=1"};
  if (::access("/usr/bin/pulseaudio", X_OK) != 0 && ::access("/usr/local/bin/pulseaudio", X_OK) != 0) {
    return std::unexpected(std::string("pulseaudio is not installed"));
  }
  for (const auto& module : modules) {
    argv.push_back("-L");
    argv.push_back(module);
  }
  const auto log_path = daemon->dir_ / "daemon.log";
  const int log_fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // The runtime folder decides where the server puts its socket, pulse/native below it, which has
  // to match the address built above.
  auto env = environment_with({"XDG_RUNTIME_DIR=" + daemon->dir_.string(), "HOME=" + daemon->dir_.string(),
                               "XDG_CONFIG_HOME=" + (daemon->dir_ / "config").string()});
  auto pid = spawn(argv, env, log_fd, log_fd);
  if (log_fd >= 0) ::close(log_fd);
  if (!pid) return std::unexpected(pid.error());
  daemon->pid_ = *pid;

  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Both signs are needed: the log line tells that startup is complete, the connect that clients
  // can get in.
  while (daemon->log().find("Daemon startup complete") == std::string::npos || !socket_answers(socket)) {
    int status = 0;
    if (::waitpid(daemon->pid_, &status, WNOHANG) == daemon->pid_) {
      // The child is already reaped here, and its pid may be reused, so the destructor must not
      // signal it.
      daemon->pid_ = -1;
      return std::unexpected("pulseaudio exited at start: " + daemon->log());
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return std::unexpected("pulseaudio did not answer within 10 s: " + daemon->log());
    }
    std::this_thread::sleep_for(20ms);
  }
  // A complete startup is not taken as proof that the devices exist; a module that failed is
  // reported here with the log instead of as a missing sink or source in a test.
  if (const auto text = daemon->log(); text.find("Failed to load module") != std::string::npos) {
    return std::unexpected("pulseaudio could not load every module: " + text);
  }
  return daemon;
}

PulseDaemon::~PulseDaemon() {
  // The guard matters: kill with -1 would signal every process this user may signal, and with 0
  // the test's own process group.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    int status = 0;
    // waitpid gives 0 while the server still runs. After 3 s it is killed, and the blocking wait
    // then reaps it so that no zombie stays behind.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
  }
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

std::expected<std::string, std::string> PulseDaemon::pactl(const std::vector<std::string>& args) const {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));
  std::vector<std::string> argv = {"pactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  // Output and errors share one pipe. The parent's write end is closed right after the spawn, or
  // the read loop would never see the end of the file.
  auto pid = spawn(argv, environment_with({"PULSE_SERVER=" + server_}), fds[1], fds[1]);
  ::close(fds[1]);
  std::string out;
  if (pid) {
    char buffer[4096];
    // The pipe is emptied before waitpid, since a child with more output than the pipe holds would
    // block in its write and never exit.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (!pid) return std::unexpected(pid.error());
  int status = 0;
  ::waitpid(*pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // This is the raw wait status, not the exit code: an exit with 1 shows as 256.
    return std::unexpected("pactl failed (status " + std::to_string(status) + "): " + out);
  }
  return out;
}

std::expected<std::vector<float>, std::string> PulseDaemon::record(const std::string& source, std::uint32_t rate,
                                                                   std::size_t frames) const {
  pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, rate, 1};
  // A value of -1 leaves the choice to the server. The last field, the fragment size, asks for 10
  // ms pieces: at 48000 Hz that is 480 samples or 1920 bytes.
  pa_buffer_attr attr{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                      static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(rate / 100 * sizeof(float))};
  int error = 0;
  pa_simple* simple = pa_simple_new(server_.c_str(), "dovrin-test", PA_STREAM_RECORD, source.c_str(), "recording",
                                    &spec, nullptr, &attr, &error);
  if (simple == nullptr) return std::unexpected(std::string("record: ") + pa_strerror(error));
  std::vector<float> samples(frames);
  // Blocks until all the frames have arrived, so 48000 frames at 48000 Hz take about a second.
  const int rc = pa_simple_read(simple, samples.data(), samples.size() * sizeof(float), &error);
  pa_simple_free(simple);
  if (rc < 0) return std::unexpected(std::string("record: ") + pa_strerror(error));
  return samples;
}

std::expected<void, std::string> PulseDaemon::play(const std::string& sink, std::uint32_t rate,
                                                   const std::vector<float>& samples) const {
  pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, rate, 1};
  int error = 0;
  pa_simple* simple = pa_simple_new(server_.c_str(), "dovrin-test", PA_STREAM_PLAYBACK, sink.c_str(), "playing", &spec,
                                    nullptr, nullptr, &error);
  if (simple == nullptr) return std::unexpected(std::string("play: ") + pa_strerror(error));
  int rc = pa_simple_write(simple, samples.data(), samples.size() * sizeof(float), &error);
  // A write returns once the data is queued; the drain waits until it has been played, as freeing
  // the stream earlier would cut off the end.
  if (rc >= 0) rc = pa_simple_drain(simple, &error);
  pa_simple_free(simple);
  if (rc < 0) return std::unexpected(std::string("play: ") + pa_strerror(error));
  return {};
}

std::expected<void, std::string> PulseDaemon::play_until(const std::string& sink, std::uint32_t rate,
                                                         const std::vector<float>& period, std::stop_token stop) const {
  pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, rate, 1};
  int error = 0;
  pa_simple* simple = pa_simple_new(server_.c_str(), "dovrin-test", PA_STREAM_PLAYBACK, sink.c_str(), "playing", &spec,
                                    nullptr, nullptr, &error);
  if (simple == nullptr) return std::unexpected(std::string("play: ") + pa_strerror(error));
  int rc = 0;
  // The token is looked at between writes, so a period is always queued whole and a stop takes
  // effect after the current write.
  while (rc >= 0 && !stop.stop_requested())
    rc = pa_simple_write(simple, period.data(), period.size() * sizeof(float), &error);
  // Unlike the drain in play, the flush discards what is still queued, so the sound ends soon
  // after the stop.
  if (rc >= 0) rc = pa_simple_flush(simple, &error);
  pa_simple_free(simple);
  if (rc < 0) return std::unexpected(std::string("play: ") + pa_strerror(error));
  return {};
}

// Reads the file afresh on each call, as the start loop needs while the log grows; a file that
// cannot be opened gives an empty text.
std::string PulseDaemon::log() const {
  std::ifstream in(dir_ / "daemon.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Goertzel's algorithm: a two-term recurrence yields the power at a single frequency without a
// full transform. A sine of amplitude A over N samples has magnitude A * N / 2, which the last
// line scales back. For A = 0.5, 440 Hz and 4800 samples at 48000 Hz (44 whole cycles) the
// magnitude is 1200, and 2 * 1200 / 4800 gives 0.5.
double tone_amplitude(const std::vector<float>& samples, double frequency, double rate) {
  if (samples.empty()) return 0.0;
  const double w = 2.0 * std::numbers::pi * frequency / rate;
  const double coeff = 2.0 * std::cos(w);
  double s1 = 0.0;
  double s2 = 0.0;
  for (float x : samples) {
    const double s0 = x + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  // Rounding can leave a power near zero slightly negative, and its square root would be NaN.
  return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(samples.size());
}

}  // namespace dovrin::testing
