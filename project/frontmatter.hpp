// The leading key/value block of Markdown files: one line-oriented reader and the small
// writers that produce and patch it. Pure functions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/json.hpp"

namespace voz::project {

struct FrontmatterEntry {
  std::string key;
  std::string value;
  bool operator==(const FrontmatterEntry&) const = default;
};
using FrontmatterEntries = std::vector<FrontmatterEntry>;

struct Frontmatter {
  FrontmatterEntries entries;  // file order; duplicate keys kept; list items folded in with ", "
  std::string body;            // everything after the block (the whole text without a block)
};

// The block opens with a first line of exactly "---", ended by LF or CR LF; it closes at the
// next line that starts with "---". Lines may end with LF or CR LF.
Frontmatter parse_frontmatter(std::string_view text);

// Bytes of the opening "---" line with its line end (4 for LF, 5 for CR LF); 0 when the text
// does not open a block.
std::size_t frontmatter_opening_size(std::string_view text);

// The same reading with the body left in place: `body` is a view into the text given.
struct FrontmatterView {
  FrontmatterEntries entries;
  std::string_view body;
};
FrontmatterView parse_frontmatter_view(std::string_view text);

// First entry with that key and a non-empty value.
std::optional<std::string> frontmatter_value(const FrontmatterEntries& entries, std::string_view key);
// The value split into items; reads folded block lists and "[a, b]" flow lists.
std::vector<std::string> frontmatter_array_value(const FrontmatterEntries& entries, std::string_view key);
// True only for a value that spells "true" in any ASCII case.
bool frontmatter_bool_value(const FrontmatterEntries& entries, std::string_view key);

// Sets the line `key: value` inside an existing block (inserted before the closing line when
// missing); a text without a block is returned unchanged. The value is written as given
// (callers quote it, usually with yaml_scalar), except that line breaks become spaces. Every
// other byte stays as it was; an inserted line ends like the opening line (LF or CR LF).
std::string patch_frontmatter_scalar(std::string_view text, std::string_view key, std::string_view value);
// The same, but a text that opens no block gets a new one in front, with CR LF line ends when
// the text's first line ends so.
std::string patch_frontmatter_scalar_or_create(std::string_view text, std::string_view key, std::string_view value);
// Replaces the first `key:` line of `lines` with `key: value`, or appends it.
void upsert_frontmatter_line(std::vector<std::string>& lines, std::string_view key, std::string_view value);

// The text as a YAML scalar for `key: scalar`: trimmed; double-quoted (backslashes doubled,
// quotes escaped) when it holds ":" or "#"; line breaks become spaces so a value never
// spans lines.
std::string yaml_scalar(std::string_view text);
// `key: []`, or `key:` followed by "  - item" lines.
void append_yaml_array(std::vector<std::string>& lines, std::string_view key, const std::vector<std::string>& items);
// Writes a JSON value as YAML lines, each starting with 2 * indent spaces.
void append_yaml_json_value(std::vector<std::string>& lines, std::string_view key, const json::Value& value,
                            std::size_t indent);

// CRLF to LF, trailing white space of each line removed, the whole trimmed.
std::string clean_multiline(std::string_view text);

// A text that fits on one line: every line break (CR, LF, CRLF, NEL, LS, PS) becomes a space.
std::string single_line(std::string_view text);

}  // namespace voz::project
