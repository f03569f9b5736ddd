/*
 * Replaces old manuscript paths by new ones, in the manifest by exact match and in text files by
 * literal search. For text files, the walk collects candidates with a format chosen by extension,
 * a parallel pass marks those that would change, and a serial pass rewrites them. Each text goes
 * through apply_one once per mapping, where whole_path_at rejects partial matches and the format
 * decides how the new path is escaped. YAML also needs the quoting context of each occurrence, and
 * one that cannot be replaced without harm to the document stays as it is.
 */
#include "project/manuscript/references.hpp"

#include <map>
#include <optional>

#include "core/clock.hpp"
#include "core/files.hpp"
#include "project/book_files.hpp"
#include "project/manifest.hpp"
#include "core/parallel.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"
#include "records/json.hpp"

namespace voz::project {

namespace fs = std::filesystem;

namespace {

// Characters that continue a file or folder name.
bool name_char(unsigned char c) {
  // Bytes from 0x80 up belong to multi-byte UTF-8 characters. Counting them as name characters
  // keeps a match from starting or ending next to an accented letter of a longer name.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c >= 0x80;
}

// The occurrence [pos, pos + len) stands as a whole path: it does not continue a longer name
// on the left, and on the right neither a name character nor an extension follows.
bool whole_path_at(std::string_view text, std::size_t pos, std::size_t len) {
  if (pos > 0) {
    const auto l = static_cast<unsigned char>(text[pos - 1]);
    // A "/" on the left is accepted, so "ch/a.md" is found inside "./ch/a.md".
    if (name_char(l) || l == '.') return false;
  }
  const std::size_t end = pos + len;
  if (end < text.size()) {
    const auto r = static_cast<unsigned char>(text[end]);
    if (name_char(r)) return false;
    // A dot counts as an extension only when a name character follows: "ch/a" is rejected in
    // "ch/a.md" but accepted at the end of a sentence, as in "see ch/a."
    if (r == '.' && end + 1 < text.size() && name_char(static_cast<unsigned char>(text[end + 1]))) return false;
  }
  return true;
}

// The text of a JSON string literal without its quotes.
std::string json_escape(std::string_view s) {
  std::string quoted;
  json::write_string(quoted, s);
  // write_string puts quotes around the text; they are cut off because the result replaces part of
  // an existing literal.
  return quoted.substr(1, quoted.size() - 2);
}

// Escapes text for the inside of a double-quoted YAML scalar; the caller supplies the quotes.
// Control characters without a short form become two hex digits, so byte 0x1B is written as \x1b.
// Bytes from 0x80 up pass through, which keeps UTF-8 intact.
std::string yaml_double_escape(std::string_view s) {
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20) {
      static const char* hex = "0123456789abcdef";
      out += "\\x";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// A path that can stand anywhere inside a plain YAML scalar without changing its meaning.
bool yaml_plain_safe(std::string_view s) {
  // A leading "-" or "?" could be read as a YAML indicator, and spaces at either end would be lost
  // from a plain scalar.
  if (s.empty() || s.front() == '-' || s.front() == ' ' || s.back() == ' ' || s.front() == '?') return false;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) continue;
    // This is a list of what is allowed, so a character not named here, such as ":", "#" or ",",
    // makes the path unsafe and forces quoting.
    if (std::string_view("._/- ~+()=$^;").find(ch) == std::string_view::npos) return false;
  }
  return true;
}

// Decides how apply_one may write the new path at a spot: each context has its own escaping rules.
enum class YamlContext { Plain, Double, Single, Comment };

struct YamlSpot {
  YamlContext context = YamlContext::Plain;
  // Stays npos inside quotes and after a closed quoted scalar, so it cannot equal the position of
  // an occurrence there.
  std::size_t scalar_start = std::string_view::npos;  // start of the plain scalar holding the spot
};

// The quoting context of `pos` on its (single) line.
YamlSpot yaml_context_at(std::string_view text, std::size_t pos) {
  // Searching back from pos - 1 lets a newline directly before the spot count as the start of its
  // line.
  const std::size_t nl = text.rfind('\n', pos == 0 ? 0 : pos - 1);
  std::size_t i = (pos == 0 || nl == std::string_view::npos) ? 0 : nl + 1;
  if (pos == 0) i = 0;
  YamlSpot spot;
  bool at_scalar_start = true;
  // indentation and "- " markers lead to a scalar start
  while (i < pos) {
    const char c = text[i];
    if (spot.context == YamlContext::Double) {
      if (c == '\\') {
        // A backslash takes the next character with it, so an escaped quote does not close the
        // scalar.
        i += 2;
        continue;
      }
      if (c == '"') spot.context = YamlContext::Plain;
      ++i;
      continue;
    }
    if (spot.context == YamlContext::Single) {
      if (c == '\'') {
        // Two single quotes in a row stand for one literal quote and leave the scalar open.
        if (i + 1 < pos && text[i + 1] == '\'') {
          i += 2;
          continue;
        }
        spot.context = YamlContext::Plain;
      }
      ++i;
      continue;
    }
    if (spot.context == YamlContext::Comment) return spot;
    if (c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    // A "#" starts a comment only at the line's start or after white space; in "a#b" it is part of
    // the text.
    if (c == '#' && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '\t' || text[i - 1] == '\n')) {
      spot.context = YamlContext::Comment;
      return spot;
    }
    if (at_scalar_start) {
      if (c == '"') {
        spot.context = YamlContext::Double;
        spot.scalar_start = std::string_view::npos;
        at_scalar_start = false;
        ++i;
        continue;
      }
      if (c == '\'') {
        spot.context = YamlContext::Single;
        spot.scalar_start = std::string_view::npos;
        at_scalar_start = false;
        ++i;
        continue;
      }
      // at_scalar_start stays set after a list marker, so in "- - x" the scalar starts at "x".
      if (c == '-' && (i + 1 >= text.size() || text[i + 1] == ' ')) {
        i += 1;
        continue;
      }
      spot.scalar_start = i;
      at_scalar_start = false;
    }
    // A colon ends a key only before white space or the end of the text. In "for: ch/a.md" the
    // colon at 3 resets the start, and an occurrence at 5 is then reported as beginning its
    // scalar.
    if (c == ':' && (i + 1 >= text.size() || text[i + 1] == ' ' || text[i + 1] == '\t')) {
      at_scalar_start = true;
      spot.scalar_start = std::string_view::npos;
    } else if (c == '[' || c == '{' || c == ',') {
      at_scalar_start = true;
      spot.scalar_start = std::string_view::npos;
    }
    ++i;
  }
  // Only separators were seen since the last reset, so the occurrence itself begins the scalar.
  // apply_one needs this to know that quotes may be put around it.
  if (spot.context == YamlContext::Plain && at_scalar_start) spot.scalar_start = pos;
  return spot;
}

// Only spaces, then the end of the line or a comment, follow `end`.
bool rest_of_line_empty(std::string_view text, std::size_t end) {
  while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
  if (end >= text.size() || text[end] == '\n' || text[end] == '\r') return true;
  return text[end] == '#' && (text[end - 1] == ' ' || text[end - 1] == '\t');
}

// Copies the text across in pieces. `from` marks the first input byte not yet copied, and the
// search runs over the input only, so a new path that contains the old one is not replaced again
// within the same mapping.
std::string apply_one(std::string_view text, const ManuscriptPathMapping& m, TextFormat format) {
  // In JSON a path is stored escaped, so the escaped form is what must be searched for.
  const std::string old_form = format == TextFormat::Json ? json_escape(m.oldPath) : m.oldPath;
  // An empty search string would match at every position, so it is turned away before the loop.
  if (old_form.empty() || text.find(old_form) == std::string_view::npos) return std::string(text);
  const std::string json_new = format == TextFormat::Json ? json_escape(m.newPath) : std::string();
  const bool plain_safe = format == TextFormat::Yaml && yaml_plain_safe(m.newPath);
  std::string out;
  out.reserve(text.size() + 64);
  std::size_t from = 0;
  std::size_t pos = text.find(old_form);
  while (pos != std::string_view::npos) {
    // A rejected occurrence moves the search on by one byte only, so an overlapping match behind
    // it is still found; a replaced one is skipped whole.
    std::size_t next = pos + 1;
    if (whole_path_at(text, pos, old_form.size())) {
      std::optional<std::string> repl;
      if (format == TextFormat::Plain) {
        repl = m.newPath;
      } else if (format == TextFormat::Json) {
        repl = json_new;
      } else {
        const YamlSpot spot = yaml_context_at(text, pos);
        switch (spot.context) {
          case YamlContext::Double:
            repl = yaml_double_escape(m.newPath);
            break;
          case YamlContext::Single: {
            std::string s;
            for (char c : m.newPath) {
              if (c == '\n' || c == '\r') {
                // Single quotes have no escape for a line break. Clearing the copy leaves `repl`
                // unset, and the old path stays.
                s.clear();
                break;
              }
              s.push_back(c);
              if (c == '\'') s.push_back('\'');
            }
            if (!s.empty()) repl = std::move(s);
            break;
          }
          case YamlContext::Comment:
            // A line break would end the comment and turn the rest of the path into YAML content.
            if (m.newPath.find_first_of("\r\n") == std::string::npos) repl = m.newPath;
            break;
          case YamlContext::Plain:
            if (plain_safe) {
              repl = m.newPath;
            } else if (spot.scalar_start == pos && rest_of_line_empty(text, pos + old_form.size())) {
              repl = "\"" + yaml_double_escape(m.newPath) + "\"";
            }
            // otherwise the occurrence sits inside a longer plain scalar where the new path
            // would change the document's structure: it is left as written
            break;
        }
      }
      if (repl) {
        out.append(text.substr(from, pos - from));
        out += *repl;
        from = pos + old_form.size();
        next = from;
      }
    }
    pos = text.find(old_form, next);
  }
  // Besides the tail after the last replacement, this carries over occurrences that were left
  // alone.
  out.append(text.substr(from));
  return out;
}

// The lower-cased extension is compared without its dot. nullopt keeps the file out of the rewrite
// altogether.
std::optional<TextFormat> text_format_for(const fs::path& file) {
  const std::string ext = txt::ascii_lower(path_extension(path_text(file)));
  if (ext == "md" || ext == "mdx" || ext == "txt" || ext == "toml") return TextFormat::Plain;
  if (ext == "json" || ext == "jsonl") return TextFormat::Json;
  if (ext == "yml" || ext == "yaml") return TextFormat::Yaml;
  return std::nullopt;
}

}  // namespace

std::string rewrite_references_in_text(std::string_view text, const std::vector<ManuscriptPathMapping>& mappings,
                                       TextFormat format) {
  std::string current(text);
  // Each mapping works on the result of the one before, so their order matters: a.md to b.md
  // followed by b.md to c.md turns a.md into c.md.
  for (const auto& m : mappings) current = apply_one(current, m, format);
  return current;
}

Status apply_path_mappings_to_manifest(const fs::path& project_root,
                                       const std::vector<ManuscriptPathMapping>& mappings) {
  std::error_code ec;
  // The error_code overload reports a failed lookup as "not a regular file" instead of throwing,
  // so that case also ends in success.
  if (!fs::is_regular_file(project_root / std::string(kManifestFileName), ec)) return ok_status();
  VOZ_TRY(manifest, read_project_manifest(project_root));
  if (manifest.documents.empty() || mappings.empty()) return ok_status();
  std::map<std::string, std::string> lookup;
  // If an old path is listed twice, the last mapping wins.
  for (const auto& m : mappings) lookup[m.oldPath] = m.newPath;
  bool changed = false;
  for (auto& doc : manifest.documents) {
    auto it = lookup.find(doc.path);
    if (it == lookup.end()) continue;
    doc.path = it->second;
    doc.updatedAt = core::created_at_iso_like();
    changed = true;
  }
  if (!changed) return ok_status();
  manifest.updatedAt = core::created_at_iso_like();
  return write_project_manifest(project_root, manifest);
}

Status rewrite_project_text_references(const fs::path& project_root, const std::vector<ManuscriptPathMapping>& mappings,
                                       std::size_t* files_written) {
  // Set before the early return below, so the caller's counter is defined even when there is
  // nothing to do.
  if (files_written) *files_written = 0;
  if (mappings.empty()) return ok_status();
  struct Job {
    fs::path path;
    TextFormat format;
  };
  std::vector<Job> jobs;
  VOZ_CHECK(walk_files(
      project_root, -1, skip_walk_entry_name,
      [&](const WalkEntry& e) -> Status {
        if (e.kind != WalkEntryKind::File) return ok_status();
        const fs::path path(e.path);
        if (auto f = text_format_for(path)) jobs.push_back({path, *f});
        return ok_status();
      },
      WalkFailures::PassOver));
  // Reading and matching run in parallel and pick the files to change; the writes follow in walk
  // order, each file read again right before it is rewritten so that an edit saved meanwhile is
  // kept.
  std::vector<char> changes(jobs.size(), 0);
  // Each index writes only its own element. Separate char elements may be written from several
  // threads, which the packed bits of vector<bool> would not allow.
  core::parallel_for(jobs.size(), [&](std::size_t i) {
    auto text = read_utf8_text_file(jobs[i].path);
    if (text && rewrite_references_in_text(*text, mappings, jobs[i].format) != *text) changes[i] = 1;
  });
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (!changes[i]) continue;
    auto text = read_utf8_text_file(jobs[i].path);
    // The file may have changed since the parallel pass: one that is now unreadable, or that no
    // longer holds an old path, is skipped and not counted.
    if (!text) continue;
    const std::string next = rewrite_references_in_text(*text, mappings, jobs[i].format);
    if (next == *text) continue;
    // A failed write ends the call, with the files before it already rewritten; the counter rises
    // only after success, so it then tells how many.
    VOZ_CHECK(write_project_file(project_root, jobs[i].path, next));
    if (files_written) ++*files_written;
  }
  return ok_status();
}

}  // namespace voz::project
