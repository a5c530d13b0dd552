// dovrin-testserver: the protocol test server on the command line.
//
//   dovrin-testserver [--demo] [--seed FILE] [--port N] [--address A] [--token T]...
//                     [--loss P] [--delay MS] [--jitter MS] [--reorder P] [--fault-seed N] [--video-loss every:N|rate:P|frame:N]
//
// The first line on standard output is "listening on ADDRESS:PORT". Commands on standard input, one
// per line: "users", "stats", "video-stats" (per sender and stream the datagrams relayed, resent and
// dropped, then per receiver the frames relayed to it with the first and the last frame number,
// "frames SENDER screen|camera to RECEIVER N first F last L", then "end"), "close USER", "raw USER LINE", "stall BYTES", "stall off", "photos old" (photo requests
// answered as a server from before photos), "photos new". It runs until interrupted.

#include <csignal>
#include <cstdio>
#include <expected>
#include <iostream>
#include <sstream>
#include <thread>
#include <string>

#include "proto/control.h"
#include "runtime/try.h"
#include "tools/testserver/server.h"

using namespace dovrin::testserver;

namespace {

int usage(const std::string& problem) {
  std::cerr << "dovrin-testserver: " << problem << "\n"
            << "usage: dovrin-testserver [--demo] [--seed FILE] [--port N] [--address A] [--token T]...\n"
            << "       [--loss P] [--delay MS] [--jitter MS] [--reorder P] [--fault-seed N] [--video-loss "
               "every:N|rate:P|frame:N]\n";
  return 2;
}

void command_loop(TestServer& server) {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "users") {
      for (const auto& u : server.users()) std::cout << dovrin::proto::control::render(u) << "\n";
    } else if (word == "stats") {
      const auto s = server.stats();
      std::cout << "connections " << s.control_connections << " lines " << s.lines_in << " refused " << s.lines_refused
                << " throttled " << s.lines_throttled << " transfers " << s.transfers << " datagrams "
                << s.relay.received << " relayed " << s.relay.relayed << " lost " << s.relay.lost << " delayed "
                << s.relay.delayed << " malformed " << s.relay.malformed << " unknown " << s.relay.unknown << "\n";
    } else if (word == "video-stats") {
      for (const auto& [key, v] : server.video_stats()) {
        std::cout << "video " << key.first << " "
                  << (key.second == dovrin::proto::control::Stream::Screen ? "screen" : "camera") << " relayed "
                  << v.relayed << " resent " << v.resent << " dropped " << v.dropped << "\n";
      }
      const auto relayed = server.video_frames();
      const auto numbers = server.video_frame_numbers();  // taken second: it has every key of `relayed`
      for (const auto& [key, frames] : relayed) {
        const auto& [sender, stream, receiver] = key;
        const auto [first, last] = numbers.at(key);
        std::cout << "frames " << sender << " "
                  << (stream == dovrin::proto::control::Stream::Screen ? "screen" : "camera") << " to " << receiver
                  << " " << frames << " first " << first << " last " << last << "\n";
      }
      std::cout << "end\n";
    } else if (word == "close") {
      std::uint32_t user = 0;
      in >> user;
      std::cout << (server.close_control(user) ? "closed\n" : "no such user\n");
    } else if (word == "raw") {
      std::uint32_t user = 0;
      in >> user;
      std::string rest;
      std::getline(in >> std::ws, rest);
      std::cout << (server.send_raw_line(user, rest) ? "sent\n" : "no such user\n");
    } else if (word == "stall") {
      std::string arg;
      in >> arg;
      if (arg == "off") {
        server.set_transfer_stall(std::nullopt);
      } else {
        server.set_transfer_stall(std::stoull(arg));
      }
      std::cout << "ok\n";
    } else if (word == "photos") {
      std::string arg;
      in >> arg;
      server.set_photos_unknown(arg == "old");
      std::cout << "ok\n";
    } else if (!word.empty()) {
      std::cout << "commands: users, stats, video-stats, close USER, raw USER LINE, stall BYTES|off, photos old|new\n";
    }
    std::cout.flush();
  }
}

// The server's settings from the command line, or what is wrong with it.
std::expected<ServerConfig, std::string> parse_args(int argc, char** argv) {
  ServerConfig config;
  std::vector<std::string> tokens;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      auto value = [&]() -> std::string {
        if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
        return argv[++i];
      };
      if (arg == "--demo") {
        config.seed = demo_seed();
      } else if (arg == "--seed") {
        config.seed = TRY(load_seed(value()));
      } else if (arg == "--port") {
        config.port = static_cast<std::uint16_t>(std::stoul(value()));
      } else if (arg == "--address") {
        config.address = value();
      } else if (arg == "--token") {
        tokens.push_back(value());
      } else if (arg == "--loss") {
        config.faults.loss = std::stod(value());
      } else if (arg == "--delay") {
        config.faults.delay_ms = static_cast<std::uint32_t>(std::stoul(value()));
      } else if (arg == "--jitter") {
        config.faults.jitter_ms = static_cast<std::uint32_t>(std::stoul(value()));
      } else if (arg == "--reorder") {
        config.faults.reorder = std::stod(value());
      } else if (arg == "--fault-seed") {
        config.faults.seed = std::stoull(value());
        config.video_loss.seed = config.faults.seed;
      } else if (arg == "--video-loss") {
        const auto seed = config.video_loss.seed;
        const auto loss = dovrin::testserver::VideoLoss::parse(value());
        if (!loss) return std::unexpected("--video-loss needs every:N, rate:P or frame:N");
        config.video_loss = *loss;
        config.video_loss.seed = seed;
      } else {
        return std::unexpected("unknown option " + arg);
      }
    }
  } catch (const std::exception& e) {
    return std::unexpected(e.what());
  }
  if (!tokens.empty()) config.seed.tokens = tokens;
  return config;
}

}  // namespace

int main(int argc, char** argv) {
  auto config = parse_args(argc, argv);
  if (!config) return usage(config.error());

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // every thread started from here on inherits this

  auto server = TestServer::start(std::move(*config));
  if (!server) {
    std::cerr << "dovrin-testserver: " << server.error() << "\n";
    return 1;
  }
  std::cout << "listening on " << (*server)->address() << ":" << (*server)->port() << std::endl;
  std::thread commands([&] { command_loop(**server); });
  commands.detach();
  int sig = 0;
  sigwait(&signals, &sig);
  (*server)->stop();
  return 0;
}
