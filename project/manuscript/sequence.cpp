/*
 * Gives each manuscript unit a number in steps of 1000 and stores the order in unit frontmatter,
 * story.yml and the manifest. normalize_manuscript_sequence_for_project takes the lock, lists the
 * units and hands them to apply_manuscript_sequence_for_entries, which reads everything once as a
 * check before it writes. The writes go unit files first, then story.yml, then the manifest.
 * story.yml is edited as lines rather than parsed, so YamlLineScanner must tell real top-level
 * lines from the inside of scalars.
 */
#include "project/manuscript/sequence.hpp"

#include <optional>
#include <unordered_map>

#include "core/clock.hpp"
#include "core/files.hpp"
#include "project/frontmatter.hpp"
#include "project/lock.hpp"
#include "project/manifest.hpp"
#include "project/paths.hpp"
#include "project/book_files.hpp"
#include "core/text_util.hpp"
#include "project/manuscript/tree.hpp"
#include "project/unit_types.hpp"

namespace voz::project {

namespace fs = std::filesystem;
using records::ManuscriptPathMapping;
using records::NormalizeManuscriptSequenceResult;
using records::ProjectTreeEntry;

namespace {

// A final newline adds no empty last line, and a "\r" before a newline is dropped: "a\r\nb\n"
// gives "a" and "b". Joining each line with "\n" therefore yields a text with plain newlines.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    std::size_t end = nl;
    if (end > start && text[end - 1] == '\r') --end;
    lines.emplace_back(text.substr(start, end - start));
    start = nl + 1;
  }
  return lines;
}

bool blank(std::string_view line) { return txt::trim(line).empty(); }

// One list item. A path is written as it is; only a line break inside it, which would split
// the item over two lines, makes it a double-quoted scalar.
std::string order_item(std::string_view path) {
  if (path.find_first_of("\r\n") == std::string_view::npos) return "  - " + std::string(path);
  std::string out = "  - \"";
  for (char c : path) {
    // Inside double quotes these two would end the scalar or start an escape, so they are escaped
    // themselves. The path a, line break, b comes out as "a\nb" on one line.
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

// Where a top-level "manuscript_order:" key may stand: lines outside scalars that run over
// several lines (block scalars "|" and ">", quoted scalars left open at the line's end).
class YamlLineScanner {
 public:
  // True when the line is ordinary YAML text (not the inside of such a scalar); updates the
  // state for the next line either way.
  bool next(std::string_view line) {
    // state_ is what the earlier lines left open, so lines must be passed in order and without
    // gaps.
    switch (state_) {
      case State::Block:
        // Blank lines belong to a block scalar whatever their indentation, so they do not close
        // it.
        if (blank(line)) return false;
        if (root_block_) {
          // A block opened on the "---" line has no parent indentation to fall back to, so
          // unindented text still belongs to it and only a document marker ends it.
          if (!line.starts_with("---") && !line.starts_with("...")) return false;
        } else if (indent_of(line) > block_indent_) {
          return false;
        }
        // The line that ends a block is itself ordinary YAML. It goes on to the scan below, since
        // it may open the next scalar.
        state_ = State::Plain;
        break;
      case State::Double:
      case State::Single: {
        const std::size_t end = closing_quote(line, 0, state_ == State::Double);
        if (end == std::string_view::npos) return false;
        state_ = State::Plain;
        // The text after the closing quote is scanned too, as it may open another scalar that runs
        // on. The line still reports false because its first column lay inside the old scalar and
        // cannot hold a key.
        scan(line, end + 1, false);
        return false;
      }
      case State::Plain:
        break;
    }
    scan(line, 0, true);
    return true;
  }

 private:
  enum class State { Plain, Block, Double, Single };
  State state_ = State::Plain;
  // Indentation of the line with the block header; used only in state Block and when root_block_
  // is false. After "text: |" it is 0, so "  a" is block content and an unindented key ends the
  // block.
  std::size_t block_indent_ = 0;
  bool root_block_ = false;

  static std::size_t indent_of(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    return i;
  }

  // Index of the quote that closes a scalar opened before `from`, or npos.
  static std::size_t closing_quote(std::string_view line, std::size_t from, bool dbl) {
    for (std::size_t i = from; i < line.size(); ++i) {
      // Backslash escapes exist only in double quotes; single quotes use a doubled quote instead,
      // which the next branch steps over.
      if (dbl && line[i] == '\\') {
        ++i;
      } else if (!dbl && line[i] == '\'') {
        if (i + 1 < line.size() && line[i + 1] == '\'') {
          ++i;
          continue;
        }
        return i;
      } else if (dbl && line[i] == '"') {
        return i;
      }
    }
    return std::string_view::npos;
  }

  // The end of the line counts as a separator, so "key:" and a lone "-" are recognised without a
  // trailing space.
  static bool separator_at(std::string_view line, std::size_t i) {
    return i >= line.size() || line[i] == ' ' || line[i] == '\t';
  }

  // A block scalar header ("|", ">-", "|2+" ...) with only a comment after it.
  static bool block_header_at(std::string_view line, std::size_t j) {
    if (j >= line.size() || (line[j] != '|' && line[j] != '>')) return false;
    ++j;
    while (j < line.size() && (line[j] == '+' || line[j] == '-' || (line[j] >= '1' && line[j] <= '9'))) ++j;
    while (j < line.size() && (line[j] == ' ' || line[j] == '\t')) ++j;
    // Other text after the indicators means that this is no block header but a scalar that merely
    // begins with the character.
    return j >= line.size() || line[j] == '#';
  }

  // Walks the tokens of one line from j. state_ changes only when the line leaves a quoted scalar
  // open or holds a block header; otherwise it stays Plain. scalar_start tells whether the next
  // token begins a new scalar, the only place where quotes and "|" or ">" have special meaning.
  void scan(std::string_view line, std::size_t j, bool line_start) {
    const std::size_t indent = indent_of(line);
    bool scalar_start = true;
    while (j < line.size()) {
      const char c = line[j];
      if (c == ' ' || c == '\t') {
        ++j;
        continue;
      }
      if (c == '#' && (j == 0 || line[j - 1] == ' ' || line[j - 1] == '\t')) return;
      if (scalar_start) {
        if (line_start && j == 0 && line.starts_with("---") && separator_at(line, 3)) {
          // Index 4 is the first character after "--- ", so "--- |" makes the whole document one
          // block scalar.
          if (block_header_at(line, 4)) {
            state_ = State::Block;
            root_block_ = true;
            return;
          }
          j += 3;
          continue;
        }
        // scalar_start stays true after a marker, so the block in "- |" and the open quote in "-
        // 'a" are both noticed.
        if ((c == '-' || c == '?') && separator_at(line, j + 1)) {
          ++j;
          continue;
        }
        if (c == '"' || c == '\'') {
          const std::size_t end = closing_quote(line, j + 1, c == '"');
          if (end == std::string_view::npos) {
            state_ = c == '"' ? State::Double : State::Single;
            return;
          }
          j = end + 1;
          // After a closed scalar, quotes and block signs mean nothing until a separator such as
          // ": " or a comma sets this again.
          scalar_start = false;
          continue;
        }
        if (block_header_at(line, j)) {
          state_ = State::Block;
          root_block_ = false;
          block_indent_ = indent;
          return;
        }
        scalar_start = false;
      }
      // The value after a key is a new scalar; without this the block header in "text: |" would go
      // unnoticed.
      if (c == ':' && separator_at(line, j + 1)) scalar_start = true;
      if (c == '[' || c == '{' || c == ',') scalar_start = true;
      ++j;
    }
  }
};

}  // namespace

std::optional<std::size_t> top_level_manuscript_order_line(const std::vector<std::string>& lines) {
  constexpr std::string_view kKey = "manuscript_order:";
  YamlLineScanner scanner;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    // The scanner must see each line up to the match, so it is called before the key test;
    // skipping a line would leave its state wrong for the next.
    if (!scanner.next(l)) continue;
    // Requiring a separator or the line's end after the colon keeps out a plain scalar such as
    // "manuscript_order:x".
    if (l.starts_with(kKey) && (l.size() == kKey.size() || l[kKey.size()] == ' ' || l[kKey.size()] == '\t')) return i;
  }
  return std::nullopt;
}

// Works on whole lines and leaves those outside the order block in place. For "title: x" without
// the key and the path a.md, the result is "title: x", an empty line, "manuscript_order:" and "  -
// a.md".
std::string story_yaml_with_manuscript_order(std::string_view text, const std::vector<std::string>& paths) {
  std::vector<std::string> lines = split_lines(text);
  std::vector<std::string> block;
  block.reserve(paths.size() + 1);
  block.emplace_back("manuscript_order:");
  for (const auto& p : paths) block.push_back(order_item(p));

  if (const auto found = top_level_manuscript_order_line(lines)) {
    std::size_t end = *found + 1;
    while (end < lines.size()) {
      const std::string& l = lines[end];
      if (!blank(l) && l[0] != ' ' && l[0] != '\t') break;
      ++end;
    }
    // The erased range begins at *found, so that index stays valid for the insert and the key
    // keeps its position in the file.
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*found), lines.begin() + static_cast<std::ptrdiff_t>(end));
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*found), block.begin(), block.end());
  } else {
    if (!lines.empty() && !blank(lines.back())) lines.emplace_back();
    lines.insert(lines.end(), block.begin(), block.end());
  }
  std::string out;
  for (const auto& l : lines) {
    out += l;
    out.push_back('\n');
  }
  return out;
}

bool is_sequenced_manuscript_row(const records::ProjectTreeEntry& row) {
  // a file that cannot be read keeps its order until it can be
  return row.isDocument && !row.unreadable && row.kind != "note" && is_printable_manuscript_unit_type(row.kind);
}

// Filters without sorting: the order is the one list_manuscript_tree_rows returns, and it becomes
// the reading order when the units are numbered.
Result<std::vector<ManuscriptTreeRow>> sorted_printable_manuscript_units(const fs::path& project_root) {
  VOZ_TRY(rows, list_manuscript_tree_rows(project_root));
  std::vector<ManuscriptTreeRow> out;
  for (auto& r : rows)
    if (is_sequenced_manuscript_row(r.entry)) out.push_back(std::move(r));
  return out;
}

namespace {

// The story.yml text with the new order; a missing file starts from "schema_version: 1".
Result<std::string> new_story_text(const fs::path& project_root, const std::vector<std::string>& paths) {
  const fs::path story = project_root / std::string(kStoryOrderFileName);
  VOZ_TRY(old, read_project_text_if_exists(project_root, story));
  // An empty optional means that no file exists. A read failure has already returned above, so the
  // default text cannot take the place of an unreadable story.yml.
  return story_yaml_with_manuscript_order(old ? *old : std::string("schema_version: 1\n"), paths);
}

}  // namespace

Result<NormalizeManuscriptSequenceResult> apply_manuscript_sequence_for_entries(
    const fs::path& project_root, const std::vector<ManuscriptTreeRow>& units,
    std::vector<ManuscriptPathMapping> path_mappings) {
  NormalizeManuscriptSequenceResult result;
  std::unordered_map<std::string, std::int64_t> orders;
  std::int64_t n = 0;
  for (const auto& u : units) {
    // The third unit gets 3000. The addition stops at the largest value instead of overflowing.
    // The write loop below repeats the same steps over the same list, so frontmatter and manifest
    // agree.
    n = txt::saturating_add(n, 1000);
    result.manuscriptOrderPaths.push_back(u.entry.relativePath);
    // If a path occurs twice, its later position counts.
    orders.insert_or_assign(u.entry.relativePath, n);
  }

  // Every check that can refuse runs before the first write, so a refusal changes nothing: each
  // unit file, story.yml and the manifest must be readable.
  for (const auto& u : units) VOZ_CHECK(read_project_text(project_root, u.file));
  // The text is thrown away; the call is made only for the errors it can return.
  VOZ_CHECK(new_story_text(project_root, result.manuscriptOrderPaths));
  const fs::path manifest_file = project_root / std::string(kManifestFileName);
  std::error_code ec;
  const bool has_manifest = fs::is_regular_file(manifest_file, ec);
  if (has_manifest) VOZ_CHECK(read_project_manifest(project_root));

  // Each file is read again right before it is rewritten, and only its order line changes, so
  // an edit saved meanwhile is kept.
  n = 0;
  for (const auto& u : units) {
    n = txt::saturating_add(n, 1000);
    VOZ_TRY(text, read_project_text(project_root, u.file));
    const std::string patched = patch_frontmatter_scalar(text, "order", std::to_string(n));
    // A unit that already holds the right number is not written again.
    if (patched != text) VOZ_CHECK(write_project_file(project_root, u.file, patched));
  }

  VOZ_TRY(story, new_story_text(project_root, result.manuscriptOrderPaths));
  VOZ_CHECK(write_project_file(project_root, project_root / std::string(kStoryOrderFileName), story));

  if (has_manifest) {
    VOZ_TRY(manifest, read_project_manifest(project_root));
    bool changed = false;
    for (auto& doc : manifest.documents) {
      auto it = orders.find(doc.path);
      // Documents outside the sequence, and those with the right number already, keep their
      // updatedAt and do not cause a manifest write.
      if (it == orders.end() || doc.sortOrder == it->second) continue;
      doc.sortOrder = it->second;
      doc.updatedAt = core::created_at_iso_like();
      changed = true;
    }
    if (changed) {
      manifest.updatedAt = core::created_at_iso_like();
      VOZ_CHECK(write_project_manifest(project_root, manifest));
    }
  }
  result.pathMappings = std::move(path_mappings);
  return result;
}

Result<NormalizeManuscriptSequenceResult> normalize_manuscript_sequence_for_project(const fs::path& project_root) {
  // Taken before the units are listed and kept in scope until the return, so the numbers rest on
  // the same tree that gets written.
  VOZ_TRY(lock, lock_project(project_root));
  VOZ_TRY(units, sorted_printable_manuscript_units(project_root));
  return apply_manuscript_sequence_for_entries(project_root, units, {});
}

}  // namespace voz::project
