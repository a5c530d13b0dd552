/*
 * Builds the surroundings the updater's tests run in: folders, certificates, an HTTPS server,
 * archives and install roots. The server is a Python script run as a child process and steered
 * through files: it reports its port in one, and reads its answers from another on each GET
 * request. That lets set_routes change the answers without a restart. Setup steps that fail, such
 * as an openssl command or the server's start, throw, so a test does not go on with half a stage.
 */
#include "tests/desktop/updates/release_fixture.h"

#include <archive.h>
#include <archive_entry.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "desktop/updates/signature.h"
#include "tests/support/shell_command.h"

// POSIX leaves this declaration to the program; it is passed on so that python3 starts with the
// test's own environment.
extern char** environ;

namespace dovrin::desktop::updates::testing {
namespace {

// The port file is written under another name and renamed, so once it exists it is complete. The
// TLS handshake is put off until a connection's own thread reads, so one slow client does not hold
// up accepting others. With HTTP/1.0 the connection closes after each answer, which marks the end
// of a body sent without Content-Length. For a 10-byte body and writes 3,4 the script sends 3
// bytes, pauses, sends 4, then the last 3 at once. Queries are cut off before the route lookup.
constexpr std::string_view kServer = R"py(
import http.server, os, ssl, sys, time

port_file, cert, key, routes_file = sys.argv[1:5]

def routes():
    table = {}
    with open(routes_file) as f:
        for line in f:
            fields = line.rstrip('\n').split('\t')
            if len(fields) == 8:
                table[fields[0]] = fields
    return table

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.0'

    def log_message(self, *args):
        pass

    def do_GET(self):
        route = routes().get(self.path.split('?')[0])
        if route is None:
            self.send_error(404)
            return
        _, status, body_file, length, writes, pause, stall, location = route
        if stall == '1':
            time.sleep(3600)
            return
        body = b''
        if body_file != '-':
            with open(body_file, 'rb') as f:
                body = f.read()
        self.send_response(int(status))
        if location != '-':
            self.send_header('Location', location)
        if length == '1':
            self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        sizes = [int(n) for n in writes.split(',')] if writes != '-' else [len(body)]
        at = 0
        for i, n in enumerate(sizes):
            if i and int(pause):
                time.sleep(int(pause) / 1000)
            self.wfile.write(body[at:at + n])
            at += n
        if at < len(body):
            self.wfile.write(body[at:])

class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

server = Server(('127.0.0.1', 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
with open(port_file + '.tmp', 'w') as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + '.tmp', port_file)
server.serve_forever()
)py";

// The output is discarded, so the exception's command text is the only trace of a failure.
void run(const std::string& command) {
  auto outcome = dovrin::test::run_shell(command + " >/dev/null 2>&1");
  if (outcome.status != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace

// The name joins `name` and the process id, so test programs running side by side stay apart.
// Within one process two live TempDirs of the same name would share a folder, and the second would
// empty it. Clearing first also removes remains of an earlier process with the same id.
TempDir::TempDir(std::string_view name)
    : path(fs::temp_directory_path() / fmt::format("dovrin-{}-{}", name, ::getpid())) {
  fs::remove_all(path);
  fs::create_directories(path);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Folders a test made read-only must not keep their contents.
  for (auto it = fs::recursive_directory_iterator(path, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    // is_directory follows links, so links are ruled out separately; otherwise the permissions of
    // a folder outside the tree could be changed. The bits are added before the iterator steps
    // into the folder, so an unreadable one can still be entered.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path, ignored);
}

// Works in three steps: a self-signed CA, a request for the server's key, and the CA's signature
// on that request. Each step reads files written by the one before, so the order is fixed.
Certificates make_certificates(const fs::path& dir) {
  using dovrin::test::quote;
  Certificates c{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
  const fs::path ca_key = dir / "ca.key";
  const fs::path csr = dir / "server.csr";
  const fs::path ext = dir / "server.ext";
  write_file(ext,
             "subjectAltName=IP:127.0.0.1\nbasicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
             "extendedKeyUsage=serverAuth\n");
  // -nodes leaves the key unencrypted, so neither openssl nor the server stops to ask for a
  // passphrase.
  run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + quote(ca_key.string()) +
      " -out " + quote(c.ca_file.string()) +
      " -days 2 -subj /CN=dovrin-test-ca -addext basicConstraints=critical,CA:TRUE"
      " -addext keyUsage=critical,keyCertSign,cRLSign");
  run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + quote(c.key_file.string()) +
      " -out " + quote(csr.string()) + " -subj /CN=127.0.0.1");
  run("openssl x509 -req -in " + quote(csr.string()) + " -CA " + quote(c.ca_file.string()) + " -CAkey " +
      quote(ca_key.string()) + " -CAcreateserial -out " + quote(c.cert_file.string()) + " -days 2 -extfile " +
      quote(ext.string()));
  return c;
}

ReleaseServer::ReleaseServer(const fs::path& dir, const Certificates& certificates) : routes_file_(dir / "routes.tsv") {
  const fs::path script = dir / "server.py";
  const fs::path port_file = dir / "port";
  write_file(script, kServer);
  write_file(routes_file_, "");
  // A port file from an earlier server in the same folder would be taken for this one's readiness.
  fs::remove(port_file);
  std::vector<std::string> args{"python3",
                                script.string(),
                                port_file.string(),
                                certificates.cert_file.string(),
                                certificates.key_file.string(),
                                routes_file_.string()};
  // The pointers lead into the strings of `args`, which must stay unchanged until the spawn; the
  // list has to end with a null pointer.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (::posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start python3");
  }
  // Readiness of another process, not the logic under test: wait for its port file.
  for (int i = 0; i < 2000 && !fs::exists(port_file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The wait is at most 2,000 turns of 10 ms, about 20 seconds.
  if (!fs::exists(port_file)) {
    // The destructor does not run when a constructor throws, so the child has to be ended here.
    stop();
    throw std::runtime_error("the HTTPS server did not start");
  }
  port_ = std::stoi(read_file(port_file));
}

ReleaseServer::~ReleaseServer() { stop(); }

void ReleaseServer::stop() {
  // Makes a second call harmless, as when a test stops the server before the destructor does. It
  // also keeps kill away from -1 and 0, which would signal many processes instead of one.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // Waiting reaps the child and means the process is gone, and its port closed, when stop returns.
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

// Writes one line of eight tab-separated fields per route, with "-" where the script expects a
// marker for nothing. A plain route /a becomes /a, 200, -, 1, -, 0, 0, -. Lines with another
// number of fields are skipped by the script, so no value may contain a tab or a newline.
void ReleaseServer::set_routes(const std::vector<Route>& routes) {
  std::string text;
  for (const Route& r : routes) {
    std::string writes;
    for (std::size_t n : r.writes) writes += (writes.empty() ? "" : ",") + std::to_string(n);
    text += fmt::format("{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\n", r.path, r.status, r.body.empty() ? "-" : r.body.string(),
                        r.length ? 1 : 0, writes.empty() ? "-" : writes, r.pause_ms, r.stall ? 1 : 0,
                        r.location.empty() ? "-" : r.location);
  }
  // Written beside the old table and renamed over it, so a request that arrives meanwhile reads
  // either the old routes or the new ones, never half a file.
  const fs::path next = routes_file_.string() + ".next";
  write_file(next, text);
  fs::rename(next, routes_file_);
}

// `path` is joined directly to the port, so it must begin with a slash.
std::string ReleaseServer::url(std::string_view path) const {
  return fmt::format("https://127.0.0.1:{}{}", port_, path);
}

// Names, targets and modes go in as given, without checks, since the tests need archives with
// entries such as ../escaped.
void make_tar_gz(const fs::path& out, const std::vector<Member>& members) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  if (archive_write_open_filename(a, out.c_str()) != ARCHIVE_OK) throw std::runtime_error("cannot write archive");
  for (const Member& m : members) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, m.path.c_str());
    archive_entry_set_perm(e, static_cast<mode_t>(m.mode));
    archive_entry_set_mtime(e, 1'700'000'000, 0);
    switch (m.kind) {
      case Member::Kind::File:
        archive_entry_set_filetype(e, AE_IFREG);
        // The size belongs in the header, which a tar stream holds before the data, so it must be
        // set before the header is written.
        archive_entry_set_size(e, static_cast<la_int64_t>(m.content.size()));
        break;
      case Member::Kind::Dir: archive_entry_set_filetype(e, AE_IFDIR); break;
      case Member::Kind::Symlink:
        archive_entry_set_filetype(e, AE_IFLNK);
        archive_entry_set_symlink(e, m.target.c_str());
        break;
      case Member::Kind::Hardlink:
        // A hard link is a regular entry that names its target and carries no data of its own.
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_hardlink(e, m.target.c_str());
        break;
      case Member::Kind::CharDevice:
        archive_entry_set_filetype(e, AE_IFCHR);
        archive_entry_set_rdevmajor(e, 1);
        archive_entry_set_rdevminor(e, 3);
        break;
      case Member::Kind::Fifo: archive_entry_set_filetype(e, AE_IFIFO); break;
    }
    archive_write_header(a, e);
    if (m.kind == Member::Kind::File && !m.content.empty()) archive_write_data(a, m.content.data(), m.content.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    // lstat describes a link itself rather than what it points at.
    struct stat st {};
    ::lstat(p.c_str(), &st);
    // The octal mode includes the file type: an executable text starts with "100755 ", a folder is
    // "40755 ".
    std::string what = fmt::format("{:o} ", st.st_mode);
    if (S_ISLNK(st.st_mode)) {
      what += "-> " + fs::read_symlink(p).string();
    } else if (S_ISREG(st.st_mode)) {
      what += read_file(p);
    }
    tree[fs::relative(p, root).string()] = what;
  }
  return tree;
}

// The root must not hold a `current` yet, or creating the link throws. The link's target is
// relative and so resolves from `root`.
InstallRoot make_install_root(const fs::path& root, std::string_view version) {
  const fs::path dir = root / "versions" / std::string(version);
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "share");
  write_file(dir / "bin" / "dovrin", fmt::format("#!/bin/sh\necho dovrin {}\n", version));
  fs::permissions(dir / "bin" / "dovrin", fs::perms(0755));
  write_file(dir / "share" / "readme", "the old copy\n");
  fs::create_directory_symlink(fmt::format("versions/{}", version), root / "current");
  return InstallRoot{root, std::string(version)};
}

// `files` is declared before build_key, so the key pair exists by the time its public file is
// encoded.
Keys::Keys() : build_key(base64_encode(files.public_file)) {}

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces earlier content; the parent folder must already exist.
void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Takes the signature file's plain text and encodes it here, so callers must not pass Base64. The
// version and url are inserted unescaped and must not contain quotes.
std::string manifest_text(std::string_view version, std::string_view url, std::string_view signature) {
  return fmt::format(
      R"({{"version":"{}","notes":"Test release.","pub_date":"2026-12-18T02:00:00Z","platforms":{{"linux-x86_64":{{"url":"{}","signature":"{}"}}}}}})",
      version, url, base64_encode(signature));
}

}  // namespace dovrin::desktop::updates::testing
