#include "project/search/search.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "project/book_files.hpp"
#include "project/frontmatter.hpp"
#include "project/markdown.hpp"
#include "project/names.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"
#include "project/manuscript/index.hpp"
#include "project/manuscript/tree.hpp"
#include "project/unit_types.hpp"
#include "core/parallel.hpp"

namespace voz::project {

using records::ProjectSearchResult;
using records::SearchProjectDocumentsResult;

namespace {

constexpr std::size_t kSnippetWords = 50;

// Where the searched body begins: after the first "\n---" that follows an opening "---" line,
// and after the line breaks right behind it.
std::size_t body_start(std::string_view text) {
  const std::size_t open = frontmatter_opening_size(text);
  if (open == 0) return 0;
  const std::size_t close = text.find("\n---", open);
  if (close == std::string_view::npos) return 0;
  std::size_t i = close + 4;
  while (i < text.size() && (text[i] == '\r' || text[i] == '\n')) ++i;
  return i;
}

// The folded character at `i` (the first character of its lower-case mapping); advances `i`.
inline char32_t folded_at(std::string_view body, std::size_t& i) {
  const auto b = static_cast<unsigned char>(body[i]);
  if (b < 0x80) {
    ++i;
    return (b >= 'A' && b <= 'Z') ? b + 32 : b;
  }
  return txt::lower_first(txt::next_code_point(body, i));
}

// Only two characters outside ASCII fold to an ASCII character: U+0130 (to "i") and the
// Kelvin sign U+212A (to "k"). For any other ASCII first character of the needle, a match can
// only start at an ASCII byte.

// Where a match could start next: the first byte at or after `from` that is the needle's first
// character in either ASCII case (non-ASCII characters cannot fold to it).
std::size_t next_ascii_candidate(std::string_view body, std::size_t from, char32_t first) {
  const char lower = static_cast<char>(first);
  const char upper = (first >= 'a' && first <= 'z') ? static_cast<char>(first - 32) : lower;
  const void* a = std::memchr(body.data() + from, lower, body.size() - from);
  const std::size_t pa = a ? static_cast<std::size_t>(static_cast<const char*>(a) - body.data()) : body.size();
  if (upper == lower) return pa;
  const void* b = std::memchr(body.data() + from, upper, (pa < body.size() ? pa : body.size()) - from);
  return b ? static_cast<std::size_t>(static_cast<const char*>(b) - body.data()) : pa;
}

// Non-overlapping matches of the folded needle, left to right, as byte ranges of the body.
std::vector<std::pair<std::size_t, std::size_t>> find_matches(std::string_view body,
                                                              const std::vector<char32_t>& needle,
                                                              std::size_t max_matches) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  const char32_t first = needle[0];
  const bool skip_fast = first < 0x80 && first != 'i' && first != 'k';
  std::size_t i = 0;
  while (i < body.size() && out.size() < max_matches) {
    if (skip_fast) {
      i = next_ascii_candidate(body, i, first);
      if (i >= body.size()) break;
    }
    std::size_t j = i;
    std::size_t k = 0;
    while (k < needle.size() && j < body.size() && folded_at(body, j) == needle[k]) ++k;
    if (k == needle.size()) {
      out.emplace_back(i, j);
      i = j;
    } else {
      std::size_t next = i;
      txt::next_code_point(body, next);
      i = next;
    }
  }
  return out;
}

bool word_char(char32_t cp) { return cp == '_' || txt::is_alphanumeric(cp); }

// The character that ends just before byte `pos`, and where it starts.
char32_t char_before(std::string_view body, std::size_t pos, std::size_t& start) {
  start = pos - 1;
  while (start > 0 && (static_cast<unsigned char>(body[start]) & 0xC0) == 0x80 && pos - start < 4) --start;
  std::size_t j = start;
  const char32_t cp = txt::next_code_point(body, j);
  if (j != pos) {  // not a whole character: take the single byte
    start = pos - 1;
    return 0xFFFD;
  }
  return cp;
}

// Start of the `count`-th word, counted backwards, among the words that end at or before
// `pos`; 0 when there are fewer.
std::size_t words_back(std::string_view body, std::size_t pos, std::size_t count) {
  std::size_t i = pos;
  // a word running through `pos` does not end before it
  if (i < body.size() && i > 0) {
    std::size_t j = i;
    std::size_t s = 0;
    if (word_char(txt::next_code_point(body, j)) && word_char(char_before(body, i, s)))
      while (i > 0 && word_char(char_before(body, i, s))) i = s;
  }
  std::size_t found = 0;
  while (i > 0) {
    std::size_t s = 0;
    while (i > 0 && !word_char(char_before(body, i, s))) i = s;
    if (i == 0) break;
    while (i > 0 && word_char(char_before(body, i, s))) i = s;
    if (++found == count) return i;
  }
  return 0;
}

// End of the `count`-th word among the words that begin at or after `pos`; the body's end
// when there are fewer.
std::size_t words_forward(std::string_view body, std::size_t pos, std::size_t count) {
  std::size_t i = pos;
  if (i > 0 && i < body.size()) {
    std::size_t s = 0;
    std::size_t j = i;
    if (word_char(char_before(body, i, s)) && word_char(txt::next_code_point(body, j))) {
      while (i < body.size()) {
        std::size_t k = i;
        if (!word_char(txt::next_code_point(body, k))) break;
        i = k;
      }
    }
  }
  std::size_t found = 0;
  while (i < body.size()) {
    std::size_t k = i;
    while (i < body.size() && !word_char(txt::next_code_point(body, k))) {
      i = k;
    }
    if (i >= body.size()) break;
    k = i;
    while (i < body.size()) {
      k = i;
      if (!word_char(txt::next_code_point(body, k))) break;
      i = k;
    }
    if (++found == count) return i;
  }
  return body.size();
}

// The first character starting at or after `from` that is not white space, up to `limit`.
std::size_t skip_space_forward(std::string_view body, std::size_t from, std::size_t limit) {
  while (from < limit) {
    std::size_t next = from;
    if (!txt::is_white_space(txt::next_code_point(body, next))) break;
    from = next;
  }
  return from;
}

std::size_t skip_space_backward(std::string_view body, std::size_t to, std::size_t limit) {
  while (to > limit) {
    std::size_t start = to - 1;
    while (start > 0 && (static_cast<unsigned char>(body[start]) & 0xC0) == 0x80) --start;
    std::size_t j = start;
    if (!txt::is_white_space(txt::next_code_point(body, j))) break;
    to = start;
  }
  return to;
}

}  // namespace

Result<SearchProjectDocumentsResult> search_project_documents(const records::SearchProjectDocumentsRequest& request) {
  VOZ_TRY(root, normalize_project_path(request.projectPath));
  SearchProjectDocumentsResult out;
  const std::string_view query = txt::trim(request.query);
  if (query.empty()) return out;
  const std::size_t limit = static_cast<std::size_t>(std::clamp<std::uint64_t>(request.limit.value_or(100), 1, 100));
  std::vector<char32_t> needle;
  {
    const std::string lower = txt::lower_full(query);
    for (std::size_t i = 0; i < lower.size();) needle.push_back(txt::next_code_point(lower, i));
  }
  VOZ_TRY(view, manuscript_index(root));
  // a hit is titled as the tree titles its chapter
  VOZ_TRY(tree_titles, manuscript_tree_titles(root));
  // the manuscript files that cannot be read as text are named: the search could not look in them
  for (const auto& folder : view->folders)
    for (const auto& file : folder->files) {
      if (file.facts) continue;
      const std::string raw = folder->relative.empty() ? file.name : folder->relative + "/" + file.name;
      const std::string rel = relative_path_text(raw);
      if (is_book_preview_excluded_manuscript_file(rel)) continue;
      if (auto reason = unreadable_markdown_reason(root / raw)) out.unreadableFiles.push_back({rel, std::move(*reason)});
    }
  std::vector<const CountedChapter*> chapters;
  chapters.reserve(view->order->chapters.size());
  for (const CountedChapter& c : view->order->chapters)
    if (!c.relative_path.ends_with("characters-compilation.md") &&
        !c.relative_path.ends_with("locations-compilation.md"))
      chapters.push_back(&c);

  // The chapters are read in reading order, a few per thread at a time in parallel (one reused
  // buffer each), and scanned until the answer is full: memory stays at a few chapters per
  // thread whatever the size of the book, and each handing out of work to the threads serves
  // several chapters.
  const std::string project_text = path_text(root);
  const std::size_t batch = 4 * std::max<std::size_t>(core::parallel_threads(), 1);
  std::vector<std::string> texts(batch);
  std::vector<char> usable(batch);
  for (std::size_t first = 0; first < chapters.size() && out.results.size() < limit; first += batch) {
    const std::size_t n = std::min(batch, chapters.size() - first);
    core::parallel_for(
        n,
        [&](std::size_t i) {
          const CountedChapter& c = *chapters[first + i];
          usable[i] = 0;
          if (!read_utf8_text_file_into(c.path, texts[i])) return;  // gone or damaged since it was counted
          const std::string_view text = texts[i];
          usable[i] = !find_matches(text.substr(body_start(text)), needle, 1).empty();
        },
        2);
    for (std::size_t i = 0; i < n && out.results.size() < limit; ++i) {
      if (!usable[i]) continue;
      const CountedChapter& c = *chapters[first + i];
      const std::string_view text = texts[i];
      const FrontmatterView fm = parse_frontmatter_view(text);
      if (infer_manuscript_unit_type(c.relative_path, fm.entries) != "chapter" ||
          !frontmatter_include_in_manuscript(fm.entries))
        continue;
      const std::size_t bstart = body_start(text);
      const std::string_view body = text.substr(bstart);
      const auto matches = find_matches(body, needle, limit - out.results.size());
      const auto shown = tree_titles->find(c.relative_path);
      const std::optional<std::string> title = shown != tree_titles->end()
                                                   ? std::optional<std::string>(shown->second)
                                                   : title_from_frontmatter(c.relative_path, fm.entries, fm.body);
      const std::uint64_t before_body = txt::utf16_length(text.substr(0, bstart));
      std::uint64_t utf16_at = 0;  // UTF-16 length of body[0, last_pos)
      std::size_t last_pos = 0;
      for (const auto& [ms, me] : matches) {
        utf16_at += txt::utf16_length(body.substr(last_pos, ms - last_pos));
        last_pos = ms;
        std::size_t start = words_back(body, ms, kSnippetWords);
        std::size_t end = words_forward(body, me, kSnippetWords);
        start = skip_space_forward(body, start, ms);
        end = skip_space_backward(body, end, me);
        ProjectSearchResult r;
        r.projectPath = project_text;
        r.relativePath = c.relative_path;
        r.title = title.value_or("");
        const std::uint64_t match_len = txt::utf16_length(body.substr(ms, me - ms));
        r.matchStart = before_body + utf16_at;
        r.matchEnd = r.matchStart + match_len;
        std::string snippet;
        if (start != 0) snippet += "... ";
        snippet.append(body.substr(start, end - start));
        if (end < body.size()) snippet += " ...";
        r.snippetMatchStart = (start != 0 ? 4 : 0) + txt::utf16_length(body.substr(start, ms - start));
        r.snippetMatchEnd = r.snippetMatchStart + match_len;
        r.snippet = std::move(snippet);
        out.results.push_back(std::move(r));
      }
    }
  }
  return out;
}

}  // namespace voz::project
