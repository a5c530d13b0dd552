#pragma once
// What the updater's tests stand on: temporary folders, a test CA with a certificate for 127.0.0.1, a
// small HTTPS server (python3) that serves scripted answers, .tar.gz archives made with libarchive,
// signing keys, install roots and snapshots of a whole tree.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/updates/install_root.h"
#include "tools/release-sign/signer.h"

namespace dovrin::desktop::updates::testing {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
struct TempDir {
  explicit TempDir(std::string_view name);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  fs::path path;
};

struct Certificates {
  fs::path ca_file;
  fs::path cert_file;
  fs::path key_file;
};

// A CA and a server certificate for IP 127.0.0.1 signed by it, made with openssl in `dir`.
Certificates make_certificates(const fs::path& dir);

// One scripted answer of the server.
struct Route {
  std::string path{};  // "/updates/latest.json"
  int status = 200;
  fs::path body{};                    // the body's file; empty: no body
  bool length = true;                 // whether Content-Length is sent
  std::vector<std::size_t> writes{};  // the body in writes of these sizes (the rest after them); empty: one
  int pause_ms = 0;                   // before every write but the first
  bool stall = false;                 // take the request and never answer
  std::string location{};             // a Location header
};

// The HTTPS server on a free loopback port, stopped by its pid. Requests for paths without a route
// are answered 404. Routes may be replaced while it runs.
class ReleaseServer {
 public:
  ReleaseServer(const fs::path& dir, const Certificates& certificates);
  ~ReleaseServer();
  ReleaseServer(const ReleaseServer&) = delete;
  ReleaseServer& operator=(const ReleaseServer&) = delete;

  void set_routes(const std::vector<Route>& routes);
  std::string url(std::string_view path) const;
  // Ends the server: its port no longer answers.
  void stop();

 private:
  fs::path routes_file_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// One archive member.
struct Member {
  enum class Kind { File, Dir, Symlink, Hardlink, CharDevice, Fifo };
  std::string path{};
  Kind kind = Kind::File;
  std::string content{};  // files
  std::string target{};   // links
  int mode = 0644;
};

inline Member file(std::string path, std::string content, int mode = 0644) {
  return {std::move(path), Member::Kind::File, std::move(content), {}, mode};
}
inline Member folder(std::string path, int mode = 0755) { return {std::move(path), Member::Kind::Dir, {}, {}, mode}; }
inline Member symlink(std::string path, std::string target) {
  return {std::move(path), Member::Kind::Symlink, {}, std::move(target), 0777};
}
inline Member hardlink(std::string path, std::string target) {
  return {std::move(path), Member::Kind::Hardlink, {}, std::move(target), 0644};
}
inline Member special(std::string path, Member::Kind kind) { return {std::move(path), kind, {}, {}, 0644}; }

// A gzip-compressed tar archive (pax) holding `members` in order.
void make_tar_gz(const fs::path& out, const std::vector<Member>& members);

// Every path under `root` (links not followed) with its kind, permissions and content or link target.
std::map<std::string, std::string> snapshot(const fs::path& root);

// R/versions/<version>/bin/dovrin (an executable text), R/versions/<version>/share/readme and
// R/current -> versions/<version>.
InstallRoot make_install_root(const fs::path& root, std::string_view version);

// A key pair, its secret half read, and the build's key setting.
struct Keys {
  tools::release_sign::KeyFiles files = tools::release_sign::generate();
  tools::release_sign::SecretKey secret = *tools::release_sign::read_secret_key(files.secret_file);
  std::string build_key;
  Keys();
};

// What the served tests stand on: a folder, the test CA, the HTTPS server, a key pair and an install
// root holding 0.14.1.
struct Stage {
  explicit Stage(std::string_view name)
      : dir(name), certificates(make_certificates(dir.path)), server(dir.path, certificates) {}
  TempDir dir;
  Certificates certificates;
  ReleaseServer server;
  Keys keys;
  InstallRoot root = make_install_root(dir.path / "R", "0.14.1");
};

// The file's bytes.
std::string read_file(const fs::path& path);
void write_file(const fs::path& path, std::string_view bytes);

// A manifest offering `version` for linux-x86_64 at `url` with the signature file `signature`.
std::string manifest_text(std::string_view version, std::string_view url, std::string_view signature);

}  // namespace dovrin::desktop::updates::testing
