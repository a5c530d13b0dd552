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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) fail("usage: dovrin-embed-assets DIST_DIR SHELL_CONFIG_JSON OUT_CPP");
  const fs::path dist = argv[1];
  const fs::path config = argv[2];
  const fs::path out_path = argv[3];

  const std::string config_text = read_file(config);
  const std::string policy = json_string_member(config_text, "csp", config.string());

  std::vector<File> files;
  std::string script_hash;
  const bool built = fs::is_directory(dist) && fs::exists(dist / "index.html");
  if (built) {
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
    const fs::path meta = dist / ".page.json";
    if (!fs::exists(meta)) fail(meta.string() + " is missing: build the page with `npm run build` in frontend/");
    script_hash = json_string_member(read_file(meta), "scriptHash", meta.string());
    if (script_hash.size() != 53 || !script_hash.starts_with("'sha256-")) fail("unexpected script hash " + script_hash);
  } else {
    std::fprintf(stderr,
                 "dovrin-embed-assets: warning: %s has no built page; the executable will serve no page. "
                 "Run `npm ci && npm run build` in frontend/ and build again.\n",
                 dist.string().c_str());
  }

  // Skip the work when nothing changed since the last run.
  std::uint64_t h = fnv1a(14695981039346656037ULL, policy);
  h = fnv1a(h, script_hash);
  for (const auto& f : files) {
    h = fnv1a(h, f.path);
    h = fnv1a(h, f.content_type);
    h = fnv1a(h, f.bytes);
  }
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "// inputs %016llx\n", static_cast<unsigned long long>(h));
  if (fs::exists(out_path)) {
    std::ifstream old(out_path);
    std::string first;
    std::getline(old, first);
    if (first + "\n" == stamp) return 0;
  }

  std::ostringstream o;
  o << stamp << "// Generated by dovrin-embed-assets from the built web page. Do not edit.\n"
    << "#include \"desktop/assets/assets.h\"\n\n"
    << "namespace dovrin::desktop::assets::detail {\n"
    << "namespace {\n";
  std::size_t stored_total = 0;
  std::size_t file_total = 0;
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
  o << "}  // namespace\n\n";
  o << "const Asset table[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    o << "  {" << cpp_string(files[i].path) << ", " << cpp_string(files[i].content_type) << ", {data_" << i
      << ", sizeof data_" << i << "}, " << files[i].bytes.size() << "},\n";
  }
  if (files.empty()) o << "  {\"\", \"\", {}, 0},\n";
  o << "};\n"
    << "const std::size_t table_size = " << files.size() << ";\n"
    << "const bool page_built = " << (built ? "true" : "false") << ";\n"
    << "const char script_hash[] = " << cpp_string(script_hash) << ";\n"
    << "const char policy[] = " << cpp_string(policy) << ";\n"
    << "}  // namespace dovrin::desktop::assets::detail\n";

  fs::create_directories(out_path.parent_path());
  const fs::path tmp = out_path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << o.str();
    if (!out) fail("cannot write " + tmp.string());
  }
  fs::rename(tmp, out_path);
  std::fprintf(stderr, "dovrin-embed-assets: %zu files, %zu bytes stored for %zu bytes\n", files.size(), stored_total,
               file_total);
  return 0;
}
