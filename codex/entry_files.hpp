// The text of a new codex entry file: typed front matter, mostly empty keys for the author to
// fill in, and one empty "## " section per heading of the entry's type.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voz::codex {

// The body headings of a codex folder type (compared exactly; unknown words get the concept
// headings).
const std::vector<std::string>& codex_sections(std::string_view folder_type);

// What a new entry may be given. Parent location reaches only locations, purpose and members
// only organizations, significance only items.
struct CodexEntryFields {
  std::string name;
  std::vector<std::string> aliases;
  std::string short_description;
  std::string parent_location;
  std::string significance;
  std::string purpose;
  std::vector<std::string> members;
  std::vector<std::string> categories;
  std::vector<std::string> tags;
  std::optional<bool> global;  // none: true for style, false for every other type
};

// The slug of a name as entry ids and file names use it ("untitled-entry" when the name has
// no ASCII letter or digit).
std::string codex_entry_slug(std::string_view name);

// The whole text of a new entry file of the folder type.
std::string codex_entry_markdown(std::string_view folder_type, const CodexEntryFields& fields);

// The lines of an entry file joined by line feeds, white space at the end dropped, with one
// final line feed.
std::string join_entry_lines(const std::vector<std::string>& lines);

}  // namespace voz::codex
