/*
 * Gathers the names and aliases of the entries into one list of lower-cased terms, counts each
 * term as a whole word in the lower-cased text and returns those that occur. Entries that share a
 * term share one record, which is how ambiguous terms show up. A separate function derives an
 * entry's folder scope from its path.
 */
#include "codex/mentions.hpp"

#include <algorithm>
#include <unordered_map>

#include "core/text_util.hpp"

namespace voz::codex {

namespace txt = core::txt;

namespace {

bool is_word_char(char32_t cp) { return cp == U'_' || txt::is_alphanumeric(cp); }

// The code point that ends right before byte `end` (U+FFFD for a broken sequence).
char32_t code_point_before(std::string_view s, std::size_t end) {
  // Steps back over at most three continuation bytes, since a UTF-8 character has at most four
  // bytes. The end must be at least 1.
  std::size_t start = end - 1;
  std::size_t steps = 0;
  while (start > 0 && steps < 3 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
    --start;
    ++steps;
  }
  std::size_t i = start;
  const char32_t cp = txt::next_code_point(s, i);
  return i == end ? cp : 0xFFFD;
}

// The term must not be empty, or the search would never advance; blank terms are dropped before
// they get here. In "ann, anna" the term "ann" counts once, as the second hit runs on into a
// letter.
std::uint64_t count_whole_words(std::string_view text, std::string_view term) {
  std::uint64_t count = 0;
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t at = text.find(term, from);
    if (at == std::string_view::npos) break;
    const std::size_t end = at + term.size();
    bool bounded = true;
    if (at > 0 && is_word_char(code_point_before(text, at))) bounded = false;
    if (bounded && end < text.size()) {
      std::size_t i = end;
      if (is_word_char(txt::next_code_point(text, i))) bounded = false;
    }
    if (bounded) ++count;
    from = end;
  }
  return count;
}

}  // namespace

std::vector<CodexMentionMatch> detect_codex_mentions(std::string_view text, const std::vector<MentionEntry>& entries) {
  std::vector<CodexMentionMatch> terms;
  std::unordered_map<std::string, std::size_t> index;
  auto add = [&](std::string_view raw, const std::string& path) {
    const std::string_view trimmed = txt::trim(raw);
    if (trimmed.empty()) return;
    std::string key = txt::ascii_lower(trimmed);
    // The map holds positions in terms, which are valid only until the sort below.
    auto [it, inserted] = index.try_emplace(key, terms.size());
    if (inserted) terms.push_back(CodexMentionMatch{std::move(key), {}, 0, false});
    terms[it->second].entry_paths.push_back(path);
  };
  for (const auto& entry : entries) {
    add(entry.name, entry.path);
    for (const auto& alias : entry.aliases) add(alias, entry.path);
  }
  if (terms.empty() || text.empty()) return {};

  std::stable_sort(terms.begin(), terms.end(), [](const CodexMentionMatch& a, const CodexMentionMatch& b) {
    return a.alias.size() > b.alias.size();
  });
  const std::string lowered = txt::ascii_lower(text);

  std::vector<CodexMentionMatch> found;
  for (auto& term : terms) {
    term.mention_count = count_whole_words(lowered, term.alias);
    if (term.mention_count == 0) continue;
    auto& paths = term.entry_paths;
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    // Counted after duplicates are gone, so an entry whose alias repeats its own name is not
    // ambiguous.
    term.ambiguous = paths.size() > 1;
    found.push_back(std::move(term));
  }
  return found;
}

std::string codex_scope_path(std::string_view relative_path) {
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = relative_path.find('/', start);
    const std::string_view segment =
        relative_path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // Whole segments are compared, so "mycodex/x.md" does not match; start - 1 leaves out the
    // slash.
    if (segment == "codex") return start == 0 ? std::string() : std::string(relative_path.substr(0, start - 1));
    if (slash == std::string_view::npos) return {};
    start = slash + 1;
  }
}

}  // namespace voz::codex
