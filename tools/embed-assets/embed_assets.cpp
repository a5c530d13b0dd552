// dovrin-embed-assets: compiles the built web page into C++ source.
//
//   dovrin-embed-assets DIST_DIR SHELL_CONFIG_JSON OUT_CPP
//
// Every file under DIST_DIR (hidden files aside) becomes one entry of a sorted table: its served path
// ("/assets/index-<hash>.js"), content type, brotli-compressed bytes and original size. The page's
// script hash source comes from DIST_DIR/.page.json and the content security policy from the "csp"
// member of SHELL_CONFIG_JSON. When DIST_DIR does not exist the table is written empty and a warning
// says how to build the page. The output is rewritten only when its inputs changed, so an unchanged
// page costs no recompilation.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct File {
  std::string path;  // as served, with a leading slash
  std::string content_type;
  std::string bytes;
};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "dovrin-embed-assets: %s\n", message.c_str());
  std::exit(1);
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) fail("cannot read " + p.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string content_type_of(const fs::path& p) {
  const std::string ext = p.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".json") return "application/json";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".webp") return "image/webp";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".ico") return "image/x-icon";
  if (ext == ".woff2") return "font/woff2";
  if (ext == ".woff") return "font/woff";
  return "application/octet-stream";
}

BrotliEncoderMode mode_of(const std::string& content_type) {
  if (content_type.starts_with("text/") || content_type == "application/json" || content_type == "image/svg+xml")
    return BROTLI_MODE_TEXT;
  if (content_type.starts_with("font/")) return BROTLI_MODE_FONT;
  return BROTLI_MODE_GENERIC;
}

std::string compress(const File& f) {
  std::string out(BrotliEncoderMaxCompressedSize(f.bytes.size()), '\0');
  std::size_t size = out.size();
  if (out.empty() || !BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, mode_of(f.content_type),
                                            f.bytes.size(), reinterpret_cast<const std::uint8_t*>(f.bytes.data()),
                                            &size, reinterpret_cast<std::uint8_t*>(out.data())))
    fail("brotli failed on " + f.path);
  out.resize(size);
  return out;
}

// Reads the JSON string value of the first member named `key` (enough for the flat strings we need).
std::string json_string_member(const std::string& text, std::string_view key, const std::string& where) {
  const std::string quoted = "\"" + std::string(key) + "\"";
  std::size_t at = text.find(quoted);
  if (at == std::string::npos) fail(where + ": no \"" + std::string(key) + "\" member");
  at = text.find(':', at + quoted.size());
  at = text.find('"', at);
  if (at == std::string::npos) fail(where + ": \"" + std::string(key) + "\" is not a string");
  std::string value;
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') return value;
    if (c != '\\') {
      value += c;
      continue;
    }
    if (++i >= text.size()) break;
    switch (text[i]) {
      case '"': value += '"'; break;
      case '\\': value += '\\'; break;
      case '/': value += '/'; break;
      case 'n': value += '\n'; break;
      case 't': value += '\t'; break;
      default: fail(where + ": unsupported escape in \"" + std::string(key) + "\"");
    }
  }
  fail(where + ": unterminated string");
}

std::uint64_t fnv1a(std::uint64_t h, std::string_view bytes) {
  for (const unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

std::string cpp_string(std::string_view s) {
  std::string out = "\"";
  for (const unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The page's files under `dist`, hidden ones aside, sorted by their served path.
std::vector<File> page_files(const fs::path& dist) {
  std::vector<File> files;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    const fs::path rel = fs::relative(entry.path(), dist);
    if (std::any_of(rel.begin(), rel.end(), [](const fs::path& part) { return part.string().starts_with("."); }))
      continue;
    File f;
    f.path = "/" + rel.generic_string();
    f.content_type = content_type_of(entry.path());
    f.bytes = read_file(entry.path());
    files.push_back(std::move(f));
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.path < b.path; });
  return files;
}

// The hash source of the page's script, from the build's .page.json.
std::string script_hash_of(const fs::path& dist) {
  const fs::path meta = dist / ".page.json";
  if (!fs::exists(meta)) fail(meta.string() + " is missing: build the page with scripts/page.sh");
  std::string hash = json_string_member(read_file(meta), "scriptHash", meta.string());
  if (hash.size() != 53 || !hash.starts_with("'sha256-")) fail("unexpected script hash " + hash);
  return hash;
}

// What the generated source is made of; its first line stamps a hash of all of it.
struct Inputs {
  std::string policy;
  std::string script_hash;
  std::vector<File> files;
  bool built = false;
};

std::string stamp_of(const Inputs& in) {
  std::uint64_t h = fnv1a(14695981039346656037ULL, in.policy);
  h = fnv1a(h, in.script_hash);
  for (const auto& f : in.files) {
    h = fnv1a(h, f.path);
    h = fnv1a(h, f.content_type);
    h = fnv1a(h, f.bytes);
  }
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "// inputs %016llx\n", static_cast<unsigned long long>(h));
  return stamp;
}

// Whether `out_path` was generated from the inputs `stamp` names.
bool up_to_date(const fs::path& out_path, const std::string& stamp) {
  if (!fs::exists(out_path)) return false;
  std::ifstream old(out_path);
  std::string first;
  std::getline(old, first);
  return first + "\n" == stamp;
}

// The compressed files as byte arrays `data_N`; adds up the stored and the original sizes.
void write_data(std::ostream& o, const std::vector<File>& files, std::size_t& stored_total, std::size_t& file_total) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string packed = compress(files[i]);
    stored_total += packed.size();
    file_total += files[i].bytes.size();
    o << "alignas(16) const std::uint8_t data_" << i << "[] = {";
    for (std::size_t j = 0; j < packed.size(); ++j) {
      if (j % 24 == 0) o << "\n";
      o << static_cast<unsigned>(static_cast<unsigned char>(packed[j])) << ",";
    }
    o << "\n};\n";
  }
}

void write_table(std::ostream& o, const Inputs& in) {
  o << "const Asset table[] = {\n";
  for (std::size_t i = 0; i < in.files.size(); ++i) {
    o << "  {" << cpp_string(in.files[i].path) << ", " << cpp_string(in.files[i].content_type) << ", {data_" << i
      << ", sizeof data_" << i << "}, " << in.files[i].bytes.size() << "},\n";
  }
  if (in.files.empty()) o << "  {\"\", \"\", {}, 0},\n";
  o << "};\n"
    << "const std::size_t table_size = " << in.files.size() << ";\n"
    << "const bool page_built = " << (in.built ? "true" : "false") << ";\n"
    << "const char script_hash[] = " << cpp_string(in.script_hash) << ";\n"
    << "const char policy[] = " << cpp_string(in.policy) << ";\n";
}

// Writes `text` to a temporary beside `path`, then renames it over `path`.
void replace_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  const fs::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) fail("cannot write " + tmp.string());
  }
  fs::rename(tmp, path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) fail("usage: dovrin-embed-assets DIST_DIR SHELL_CONFIG_JSON OUT_CPP");
  const fs::path dist = argv[1];
  const fs::path config = argv[2];
  const fs::path out_path = argv[3];

  Inputs in;
  in.policy = json_string_member(read_file(config), "csp", config.string());
  in.built = fs::is_directory(dist) && fs::exists(dist / "index.html");
  if (in.built) {
    in.files = page_files(dist);
    in.script_hash = script_hash_of(dist);
  } else {
    std::fprintf(stderr,
                 "dovrin-embed-assets: warning: %s has no built page; the executable will serve no page. "
                 "Build the page with scripts/page.sh and build again.\n",
                 dist.string().c_str());
  }

  const std::string stamp = stamp_of(in);
  if (up_to_date(out_path, stamp)) return 0;

  std::ostringstream o;
  o << stamp << "// Generated by dovrin-embed-assets from the built web page. Do not edit.\n"
    << "#include \"desktop/assets/assets.h\"\n\n"
    << "namespace dovrin::desktop::assets::detail {\n"
    << "namespace {\n";
  std::size_t stored_total = 0;
  std::size_t file_total = 0;
  write_data(o, in.files, stored_total, file_total);
  o << "}  // namespace\n\n";
  write_table(o, in);
  o << "}  // namespace dovrin::desktop::assets::detail\n";

  replace_file(out_path, o.str());
  std::fprintf(stderr, "dovrin-embed-assets: %zu files, %zu bytes stored for %zu bytes\n", in.files.size(),
               stored_total, file_total);
  return 0;
}
