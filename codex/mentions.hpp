// Which codex entries a text mentions, and the folder scope an entry belongs to. Both are
// pure functions of their input: the project index calls them while it rebuilds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace voz::codex {

// One codex entry as the mention search sees it.
struct MentionEntry {
  std::string path;  // project-relative, "/" separators
  std::string name;
  std::vector<std::string> aliases;
};

// One term found in the text.
struct CodexMentionMatch {
  std::string alias;                     // name or alias, trimmed, ASCII letters lower-cased
  std::vector<std::string> entry_paths;  // sorted byte-wise, no duplicates
  std::uint64_t mention_count = 0;       // whole-word occurrences, at least 1
  bool ambiguous = false;                // more than one entry carries the term
  bool operator==(const CodexMentionMatch&) const = default;
};

// Every name and alias of the entries found in the text as a whole word, ignoring ASCII case;
// longest term first (terms of equal length in the order they first appear in the entries).
std::vector<CodexMentionMatch> detect_codex_mentions(std::string_view text, const std::vector<MentionEntry>& entries);

// The part of a path in front of its first "codex" segment: "books/b/codex/x.md" gives
// "books/b"; a path that starts with "codex/" or has no such segment gives "".
std::string codex_scope_path(std::string_view relative_path);

}  // namespace voz::codex
