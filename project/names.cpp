/*
 * Makes ids, time stamps and file names for project documents, and compares paths so that numbers
 * sort by value. Free text is reduced to lower-case ASCII slugs, with a default name when nothing
 * is left. The unique path functions try the wanted name first and then count up from 2; they look
 * at the disk but create nothing, so the caller makes the file.
 */
#include "project/names.hpp"

#include <sys/stat.h>
#include <uuid/uuid.h>

#include <charconv>
#include <cstdint>
#include <optional>

#include "core/clock.hpp"
#include "core/text_util.hpp"

namespace voz::project {

namespace fs = std::filesystem;

std::string new_uuid_v4() {
  uuid_t id;
  uuid_generate_random(id);
  // The text form has 36 characters, plus the terminating null.
  char buf[37];
  uuid_unparse_lower(id, buf);
  return std::string(buf, 36);
}

std::string new_document_id(std::string_view prefix) { return std::string(prefix) + "." + new_uuid_v4(); }

std::string created_at() { return "unix:" + std::to_string(core::unix_seconds()); }

// Each run of other characters becomes a single dash, and dashes at the ends are cut: "Ana's  2nd
// Act!" gives "ana-s-2nd-act".
std::string slugify_file_segment(std::string_view text) {
  std::string out;
  bool last_sep = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t cp = txt::next_code_point(text, i);
    const std::string lower =
        cp < 0x80 ? std::string(1, static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp)) : txt::lower_full(cp);
    // Goes byte by byte. The lead byte of a non-ASCII character makes the dash and its
    // continuation bytes are passed over, so "café noir" gives "caf-noir".
    for (char c : lower) {
      const auto u = static_cast<unsigned char>(c);
      if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) {
        out.push_back(c);
        last_sep = false;
      } else if (u >= 0x80 && (u & 0xC0) == 0x80) {
        // continuation byte of a character already turned into a separator
      } else if (!last_sep) {
        out.push_back('-');
        last_sep = true;
      }
    }
  }
  std::size_t b = out.find_first_not_of('-');
  // Nothing usable was found. The callers here put a default name in place of the empty result.
  if (b == std::string::npos) return {};
  std::size_t e = out.find_last_not_of('-');
  return out.substr(b, e - b + 1);
}

namespace {

// File name parts the way the platform splits them: the stem before the final ".", unless
// the only "." is the first character.
struct NameParts {
  std::optional<std::string> stem;
  std::optional<std::string> ext;
};

// "a.tar.gz" splits into "a.tar" and "gz", while ".env" is all stem. An empty name and ".." have
// neither part.
NameParts split_name(std::string_view name) {
  NameParts p;
  if (name.empty() || name == "..") return p;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    p.stem = std::string(name);
    return p;
  }
  p.stem = std::string(name.substr(0, dot));
  p.ext = std::string(name.substr(dot + 1));
  return p;
}

std::string_view last_component(std::string_view name) {
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  const std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

bool taken(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

}  // namespace

std::string slugify_file_name(std::string_view name) {
  NameParts parts = split_name(last_component(name));
  std::string stem;
  if (parts.stem && txt::is_valid_utf8(*parts.stem)) stem = slugify_file_segment(*parts.stem);
  if (stem.empty()) stem = "asset";
  if (parts.ext && txt::is_valid_utf8(*parts.ext)) {
    std::string ext = slugify_file_segment(*parts.ext);
    if (!ext.empty()) return stem + "." + ext;
  }
  return stem;
}

std::string safe_kebab_markdown_file_name(std::string_view title) {
  std::string slug = slugify_file_segment(title);
  if (slug.empty()) slug = "untitled-entry";
  return slug + ".md";
}

// The number goes after the whole name, ending included: "notes" becomes "notes-2".
fs::path unique_destination_path(const fs::path& folder, std::string_view name) {
  fs::path candidate = folder / std::string(name);
  for (std::uint64_t n = 2; taken(candidate); ++n) candidate = folder / (std::string(name) + "-" + std::to_string(n));
  return candidate;
}

fs::path unique_file_destination_path(const fs::path& folder, std::string_view file_name) {
  fs::path candidate = folder / std::string(file_name);
  if (!taken(candidate)) return candidate;
  // The number goes before the ending so that the file type is kept: "map.png" becomes
  // "map-2.png".
  NameParts parts = split_name(file_name);
  std::string stem = parts.stem && txt::is_valid_utf8(*parts.stem) ? *parts.stem : "asset";
  std::optional<std::string> ext;
  if (parts.ext && txt::is_valid_utf8(*parts.ext)) ext = parts.ext;
  for (std::uint64_t n = 2;; ++n) {
    std::string name = stem + "-" + std::to_string(n);
    if (ext) name += "." + *ext;
    candidate = folder / name;
    if (!taken(candidate)) return candidate;
  }
}

// A free name is used as given. Otherwise repeated ".md" endings are removed and one is put back,
// so "a.md.md" becomes "a-2.md".
fs::path unique_markdown_file_path(const fs::path& folder, std::string_view file_name) {
  fs::path candidate = folder / std::string(file_name);
  if (!taken(candidate)) return candidate;
  std::string_view base = file_name;
  while (base.size() >= 3 && base.substr(base.size() - 3) == ".md") base.remove_suffix(3);
  for (std::uint64_t n = 2;; ++n) {
    candidate = folder / (std::string(base) + "-" + std::to_string(n) + ".md");
    if (!taken(candidate)) return candidate;
  }
}

// Cuts where digits and other bytes meet: "ch10b" gives "ch", "10" and "b".
std::vector<std::string> natural_sort_parts(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < text.size()) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    std::size_t j = i + 1;
    while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') == digit)) ++j;
    parts.emplace_back(text.substr(i, j - i));
    i = j;
  }
  return parts;
}

namespace {

std::optional<std::int64_t> digits_value(std::string_view s) {
  if (s.empty()) return std::nullopt;
  // Checked first because from_chars would accept a leading minus sign. A number too large for 64
  // bits also gives none and is then compared as text.
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::int64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::weak_ordering compare_segment(std::string_view a, std::string_view b) {
  auto pa = natural_sort_parts(a);
  auto pb = natural_sort_parts(b);
  const std::size_t n = std::min(pa.size(), pb.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto na = digits_value(pa[i]);
    auto nb = digits_value(pb[i]);
    // Equal values go on to the next part, so "ch01" and "ch1" are equivalent; this is why the
    // ordering is weak.
    if (na && nb) {
      if (*na != *nb) return *na <=> *nb;
      continue;
    }
    const std::string la = txt::lower_full(pa[i]);
    const std::string lb = txt::lower_full(pb[i]);
    if (auto c = la.compare(lb); c != 0) return c < 0 ? std::weak_ordering::less : std::weak_ordering::greater;
  }
  // All shared parts are equal, so the shorter name comes first: "ch" before "ch2".
  return pa.size() <=> pb.size();
}

std::vector<std::string_view> split_segments(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = s.find('/', start);
    out.push_back(s.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return out;
    start = slash + 1;
  }
}

}  // namespace

// Comparing by folder keeps a folder's files together: "a/z" sorts before "a-b/c", although "-"
// comes before "/" in byte order.
std::weak_ordering natural_path_cmp(std::string_view a, std::string_view b) {
  auto sa = split_segments(a);
  auto sb = split_segments(b);
  const std::size_t n = std::min(sa.size(), sb.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto c = compare_segment(sa[i], sb[i]);
    if (c != 0) return c;
  }
  return sa.size() <=> sb.size();
}

}  // namespace voz::project
