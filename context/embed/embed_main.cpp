// vozododer-embed: turns a folder of interface files into the C++ source of the embedded
// file table.
//
//   vozododer-embed INPUT_DIR OUTPUT_CPP [--quality 0-11] [--symbol NAME]
//
// The table is defined as voz::context::detail::NAME (default kEmbeddedTable).
// Every regular file below INPUT_DIR becomes one entry under "/<relative path>". Text files
// (html, js, mjs, css, svg, json) are Brotli-compressed; other files are stored as they are.
// Identical contents are stored once. Paths are placed in an open-addressed hash table so
// that a lookup never scans the list.
//
// The table also carries what the page's content-security policy is made from: the SHA-256
// hash of every inline script of the HTML pages (the entry page's start-up script), and the
// sign-in and AI gateway addresses that the interface's public settings (/_app/env.js) were
// built with.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "context/embedded_table.hpp"

namespace fs = std::filesystem;
using voz::context::detail::path_hash;

namespace {

struct Kind {
  const char* content_type;
  bool compress;
};

Kind kind_of(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::map<std::string, Kind> kinds = {
      {".html", {"text/html; charset=utf-8", true}},
      {".htm", {"text/html; charset=utf-8", true}},
      {".js", {"text/javascript; charset=utf-8", true}},
      {".mjs", {"text/javascript; charset=utf-8", true}},
      {".css", {"text/css; charset=utf-8", true}},
      {".svg", {"image/svg+xml", true}},
      {".json", {"application/json", true}},
      {".png", {"image/png", false}},
      {".jpg", {"image/jpeg", false}},
      {".jpeg", {"image/jpeg", false}},
      {".gif", {"image/gif", false}},
      {".webp", {"image/webp", false}},
      {".ico", {"image/x-icon", false}},
      {".woff", {"font/woff", false}},
      {".woff2", {"font/woff2", false}},
      {".ttf", {"font/ttf", false}},
      {".wasm", {"application/wasm", false}},
      {".txt", {"text/plain; charset=utf-8", false}},
  };
  auto it = kinds.find(ext);
  return it == kinds.end() ? Kind{"application/octet-stream", false} : it->second;
}

bool read_all(const fs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return static_cast<bool>(in) || in.eof();
}

bool compress(const std::string& in, int quality, std::string& out) {
  std::size_t cap = BrotliEncoderMaxCompressedSize(in.size());
  if (cap == 0) cap = in.size() + 1024;
  out.assign(cap, '\0');
  std::size_t size = cap;
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, in.size(),
                             reinterpret_cast<const std::uint8_t*>(in.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    return false;
  out.resize(size);
  return true;
}

// A C++ string literal for any text (every byte outside plain characters as an octal escape).
std::string literal(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (std::isalnum(c) || (c != '"' && c != '\\' && c != '?' && c >= 0x20 && c < 0x7f)) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

bool ieq_at(const std::string& text, std::size_t at, std::string_view word) {
  if (at + word.size() > text.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
  return true;
}

std::size_t ifind(const std::string& text, std::string_view word, std::size_t from) {
  for (std::size_t i = from; i + word.size() <= text.size(); ++i)
    if (ieq_at(text, i, word)) return i;
  return std::string::npos;
}

// The text of every <script> element without a src attribute, as the browser hashes it.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = ifind(html, "<script", at)) != std::string::npos) {
    const std::size_t after_name = at + 7;
    if (after_name < html.size() && !std::isspace(static_cast<unsigned char>(html[after_name])) &&
        html[after_name] != '>') {
      at = after_name;
      continue;
    }
    const std::size_t tag_end = html.find('>', after_name);
    if (tag_end == std::string::npos) break;
    std::string attributes = html.substr(after_name, tag_end - after_name);
    for (char& c : attributes) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool has_src = false;
    for (std::size_t p = attributes.find("src"); p != std::string::npos; p = attributes.find("src", p + 3)) {
      const bool starts = p == 0 || std::isspace(static_cast<unsigned char>(attributes[p - 1]));
      std::size_t q = p + 3;
      while (q < attributes.size() && std::isspace(static_cast<unsigned char>(attributes[q]))) ++q;
      if (starts && (q == attributes.size() || attributes[q] == '=' || attributes[q] == '/')) has_src = true;
    }
    const std::size_t close = ifind(html, "</script", tag_end + 1);
    if (close == std::string::npos) break;
    if (!has_src) out.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    at = close + 8;
  }
  return out;
}

// "sha256-<Base64>" of the text.
std::string sha256_source(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int n = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
  return "sha256-" + std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(n));
}

// The string value of one key of the public settings module (`export const env = {...}`,
// keys quoted or not); empty when the key is absent or its value is not a string.
std::string settings_value(const std::string& module, const std::string& key) {
  for (std::size_t at = module.find(key); at != std::string::npos; at = module.find(key, at + 1)) {
    const bool starts = at == 0 || !(std::isalnum(static_cast<unsigned char>(module[at - 1])) || module[at - 1] == '_');
    std::size_t i = at + key.size();
    if (!starts || (i < module.size() && (std::isalnum(static_cast<unsigned char>(module[i])) || module[i] == '_')))
      continue;
    if (i < module.size() && module[i] == '"') ++i;
    while (i < module.size() && std::isspace(static_cast<unsigned char>(module[i]))) ++i;
    if (i >= module.size() || module[i] != ':') continue;
    ++i;
    while (i < module.size() && std::isspace(static_cast<unsigned char>(module[i]))) ++i;
    if (i >= module.size() || module[i] != '"') return {};
    std::size_t end = i + 1;
    while (end < module.size() && module[end] != '"') end += module[end] == '\\' ? 2 : 1;
    if (end >= module.size()) return {};
    auto value = nlohmann::json::parse(module.substr(i, end - i + 1), nullptr, false);
    return value.is_string() ? value.get<std::string>() : std::string();
  }
  return {};
}

struct Entry {
  std::string path;
  std::size_t blob;
  std::size_t original_size;
  Kind kind;
};

struct Blob {
  std::string stored;
  bool compressed;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: vozododer-embed INPUT_DIR OUTPUT_CPP [--quality 0-11] [--symbol NAME]\n");
    return 2;
  }
  fs::path input = argv[1];
  fs::path output = argv[2];
  int quality = BROTLI_MAX_QUALITY;
  std::string symbol = "kEmbeddedTable";
  for (int i = 3; i + 1 < argc; i += 2) {
    std::string opt = argv[i];
    if (opt == "--quality") quality = std::clamp(std::atoi(argv[i + 1]), 0, 11);
    if (opt == "--symbol") symbol = argv[i + 1];
  }
  if (symbol.empty() ||
      !std::all_of(symbol.begin(), symbol.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; })) {
    std::fprintf(stderr, "vozododer-embed: --symbol must be a C++ name\n");
    return 2;
  }

  std::error_code ec;
  if (!fs::is_directory(input, ec)) {
    std::fprintf(stderr, "vozododer-embed: not a folder: %s\n", input.c_str());
    return 1;
  }

  std::vector<std::pair<std::string, fs::path>> found;
  for (auto it = fs::recursive_directory_iterator(input, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::string rel = fs::relative(it->path(), input).generic_string();
    found.emplace_back("/" + rel, it->path());
  }
  if (ec) {
    std::fprintf(stderr, "vozododer-embed: cannot list %s: %s\n", input.c_str(), ec.message().c_str());
    return 1;
  }
  std::sort(found.begin(), found.end());

  std::vector<Entry> entries;
  std::vector<std::string> script_hashes;
  std::string sign_in_url, gateway_url;
  std::vector<Blob> blobs;
  std::map<std::pair<bool, std::string>, std::size_t> by_content;  // identical files share one blob
  for (const auto& [path, file] : found) {
    std::string bytes;
    if (!read_all(file, bytes)) {
      std::fprintf(stderr, "vozododer-embed: cannot read %s\n", file.c_str());
      return 1;
    }
    Kind kind = kind_of(path);
    if (std::string_view(kind.content_type).rfind("text/html", 0) == 0) {
      for (const auto& script : inline_scripts(bytes)) {
        std::string h = sha256_source(script);
        if (std::find(script_hashes.begin(), script_hashes.end(), h) == script_hashes.end()) script_hashes.push_back(h);
      }
    }
    if (path == "/_app/env.js") {
      sign_in_url = settings_value(bytes, "PUBLIC_VOZODODER_AUTH_URL");
      gateway_url = settings_value(bytes, "PUBLIC_VOZODODER_AI_GATEWAY_URL");
    }
    auto key = std::make_pair(kind.compress, bytes);
    auto it = by_content.find(key);
    std::size_t blob;
    if (it != by_content.end()) {
      blob = it->second;
    } else {
      Blob b{bytes, kind.compress};
      if (kind.compress && !compress(bytes, quality, b.stored)) {
        std::fprintf(stderr, "vozododer-embed: cannot compress %s\n", file.c_str());
        return 1;
      }
      blob = blobs.size();
      blobs.push_back(std::move(b));
      by_content.emplace(std::move(key), blob);
    }
    entries.push_back({path, blob, bytes.size(), kind});
  }

  // Slots: a power of two at least twice the number of files.
  std::size_t slots = 1;
  while (slots < entries.size() * 2) slots <<= 1;
  if (entries.empty()) slots = 0;
  std::vector<std::int32_t> table(slots, -1);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::size_t at = path_hash(entries[i].path) & (slots - 1);
    while (table[at] >= 0) at = (at + 1) & (slots - 1);
    table[at] = static_cast<std::int32_t>(i);
  }

  // The stored bytes of all distinct contents go, one after another, into OUTPUT_CPP.bin, which
  // the generated source pulls in with the assembler's .incbin: the compiler never parses
  // megabytes of array text.
  fs::path data_path = fs::absolute(output);
  data_path += ".bin";
  std::string data;
  std::vector<std::size_t> offsets;
  for (const auto& b : blobs) {
    offsets.push_back(data.size());
    data += b.stored;
  }
  const std::string data_symbol = "voz_embedded_data_" + symbol;
  std::string asm_path;
  for (char c : data_path.string()) {
    if (c == '"' || c == '\\') asm_path += '\\';
    asm_path += c;
  }

  std::ostringstream out;
  out << "// Generated by vozododer-embed; do not edit.\n"
      << "#include \"context/embedded_table.hpp\"\n\n"
      << "extern \"C\" const unsigned char " << data_symbol << "[];\n"
      << "__asm__(\".section .rodata\\n.balign 16\\n.globl " << data_symbol << "\\n.hidden " << data_symbol
      << "\\n.type " << data_symbol << ", @object\\n"
      << data_symbol << ":\\n.incbin \\\"" << asm_path << "\\\"\\n.byte 0\\n.previous\\n\");\n\n"
      << "namespace voz::context::detail {\n\nnamespace {\n";
  out << "const EmbeddedFile files[] = {\n";
  for (const auto& e : entries)
    out << "  {" << literal(e.path) << ", " << data_symbol << " + " << offsets[e.blob] << ", "
        << blobs[e.blob].stored.size() << ", " << (blobs[e.blob].compressed ? "true" : "false") << ", "
        << literal(e.kind.content_type) << "},\n";
  if (entries.empty()) out << "  {\"\", nullptr, 0, false, \"\"},\n";
  out << "};\n\nconst std::size_t original_sizes[] = {";
  for (const auto& e : entries) out << e.original_size << ",";
  if (entries.empty()) out << "0";
  out << "};\n\nconst std::int32_t slots[] = {";
  for (std::size_t i = 0; i < table.size(); ++i) out << (i % 32 == 0 ? "\n" : "") << table[i] << ",";
  if (table.empty()) out << "-1";
  out << "};\n\nconst std::string_view script_hashes[] = {";
  for (const auto& h : script_hashes) out << literal(h) << ",";
  if (script_hashes.empty()) out << "\"\"";
  out << "};\n\n}  // namespace\n\n"
      << "extern const FileTable " << symbol << ";\n"
      << "const FileTable " << symbol << "{files, " << entries.size() << ", original_sizes, slots, " << slots
      << ", script_hashes, " << script_hashes.size() << ", " << literal(sign_in_url) << ", " << literal(gateway_url)
      << "};\n\n}  // namespace voz::context::detail\n";

  // Both files are written through a temporary file so an interrupted run never leaves half
  // a table; the data first, since the source names it.
  {
    fs::path tmp = data_path;
    tmp += ".tmp";
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
    f.close();
    if (!f) {
      std::fprintf(stderr, "vozododer-embed: cannot write %s\n", tmp.c_str());
      return 1;
    }
    fs::rename(tmp, data_path, ec);
    if (ec) {
      std::fprintf(stderr, "vozododer-embed: cannot write %s: %s\n", data_path.c_str(), ec.message().c_str());
      return 1;
    }
  }
  fs::path tmp = output;
  tmp += ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << out.str();
    f.close();
    if (!f) {
      std::fprintf(stderr, "vozododer-embed: cannot write %s\n", tmp.c_str());
      return 1;
    }
  }
  fs::rename(tmp, output, ec);
  if (ec) {
    std::fprintf(stderr, "vozododer-embed: cannot write %s: %s\n", output.c_str(), ec.message().c_str());
    return 1;
  }
  std::size_t stored = 0, original = 0;
  for (const auto& b : blobs) stored += b.stored.size();
  for (const auto& e : entries) original += e.original_size;
  std::printf(
      "vozododer-embed: %zu files, %zu distinct contents, %zu bytes stored (%zu original), %zu inline scripts\n",
      entries.size(), blobs.size(), stored, original, script_hashes.size());
  return 0;
}
