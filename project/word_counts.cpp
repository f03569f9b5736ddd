#include "project/word_counts.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/text_util.hpp"

namespace voz::project {

namespace {

std::once_flag g_cmark_once;

// ---- Keeping the parser's work linear in the text -------------------------------------------
//
// The Markdown library spends time that grows with the square of some inputs: its inline parser
// with a long paragraph full of links and emphasis, and its table extension, which adds each cell
// by walking the row so far and fills every short row up to the header's width (a table of C
// columns and R rows costs C x C steps a row and C x R cells, whatever the rows hold). Ordinary
// text never comes near; text that does is reshaped before it is parsed, keeping its words:
// - the delimiter row of a table that is too wide, or that would be padded out of proportion to
//   its text, gets a backslash in front: the table is read as the paragraph of the same words;
// - a run of lines without a blank line that grows past kMaxRunBytes gets blank lines between
//   its lines, and a longer line is broken at white space (the pieces start with a zero-width
//   space, so none of them starts a block).
// Fenced code blocks, raw HTML blocks and the tables that stay tables are never broken up.

constexpr std::size_t kMaxTableColumns = 128;
constexpr std::size_t kMaxRunBytes = 16 * 1024;
constexpr std::string_view kZeroWidthSpace = "\u200B";

// The line without its leading blanks and block-quote markers.
std::string_view block_content(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '>')) ++i;
  return line.substr(i);
}

bool blank_line(std::string_view line) {
  for (const char c : line)
    if (c != ' ' && c != '\t' && c != '\r') return false;
  return true;
}

// The number of cells of a table delimiter row ("| :-- | --: |"), or 0 for any other line.
std::size_t delimiter_row_cells(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  if (s.empty() || s.find('|') == std::string_view::npos) return 0;
  if (s.front() == '|') s.remove_prefix(1);
  if (!s.empty() && s.back() == '|') s.remove_suffix(1);
  std::size_t cells = 0;
  std::size_t i = 0;
  for (;;) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i < s.size() && s[i] == ':') ++i;
    std::size_t dashes = 0;
    while (i < s.size() && s[i] == '-') ++i, ++dashes;
    if (dashes == 0) return 0;
    if (i < s.size() && s[i] == ':') ++i;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    ++cells;
    if (i == s.size()) return cells;
    if (s[i] != '|') return 0;
    ++i;
  }
}

bool starts_with_ci(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && txt::ascii_iequals(s.substr(0, p.size()), p);
}

// The text that ends the raw HTML block a line opens (one that may hold blank lines), or none.
std::optional<std::string_view> raw_html_block_end(std::string_view c) {
  for (std::string_view tag : {"script", "pre", "style", "textarea"}) {
    if (c.size() > tag.size() && c[0] == '<' && starts_with_ci(c.substr(1), tag)) {
      const char after = c.size() > tag.size() + 1 ? c[tag.size() + 1] : ' ';
      if (after == ' ' || after == '>' || after == '\t' || after == '\r') {
        static constexpr std::string_view ends[] = {"</script>", "</pre>", "</style>", "</textarea>"};
        for (auto e : ends)
          if (e.substr(2, tag.size()) == tag) return e;
      }
    }
  }
  if (c.starts_with("<!--")) return std::string_view("-->");
  if (c.starts_with("<?")) return std::string_view("?>");
  if (c.starts_with("<![CDATA[")) return std::string_view("]]>");
  if (c.size() > 2 && c[0] == '<' && c[1] == '!' && ((c[2] >= 'A' && c[2] <= 'Z') || (c[2] >= 'a' && c[2] <= 'z')))
    return std::string_view(">");
  return std::nullopt;
}

bool contains_ci(std::string_view s, std::string_view p) {
  if (p.size() > s.size()) return false;
  for (std::size_t i = 0; i + p.size() <= s.size(); ++i)
    if (txt::ascii_iequals(s.substr(i, p.size()), p)) return true;
  return false;
}

// Appends a line longer than kMaxRunBytes in pieces, broken at white space where there is some.
void append_broken_line(std::string& out, std::string_view line) {
  bool first = true;
  while (!line.empty()) {
    std::size_t cut = line.size();
    if (cut > kMaxRunBytes) {
      cut = line.find_last_of(" \t", kMaxRunBytes);
      if (cut == std::string_view::npos || cut == 0) {
        cut = kMaxRunBytes;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;  // a whole character
        if (cut == 0) cut = kMaxRunBytes;
      }
    }
    if (!first) {
      out += "\n\n";
      out += kZeroWidthSpace;
    }
    out.append(line.substr(0, cut));
    line.remove_prefix(cut);
    first = false;
  }
}

// The text the parser gets: the text itself, or a reshaped copy in `storage`.
std::string_view text_for_parser(std::string_view text, std::string& storage) {
  struct Line {
    std::string_view text;
    bool frozen = false;  // inside a fenced code block or a raw HTML block
    bool table = false;   // part of a table that stays one
    bool escape = false;  // the delimiter row of a table that becomes a paragraph
  };
  std::vector<Line> lines;
  bool reshape = false;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t nl = text.find('\n', start);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    lines.push_back({text.substr(start, end - start)});
    if (end - start > kMaxRunBytes) reshape = true;
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  // code and raw HTML
  char fence = 0;
  std::size_t fence_len = 0;
  std::optional<std::string_view> html_end;
  for (auto& l : lines) {
    const std::string_view c = block_content(l.text);
    if (fence) {
      l.frozen = true;
      std::size_t n = 0;
      while (n < c.size() && c[n] == fence) ++n;
      if (n >= fence_len && blank_line(c.substr(n))) fence = 0;
      continue;
    }
    if (html_end) {
      l.frozen = true;
      if (contains_ci(c, *html_end)) html_end.reset();
      continue;
    }
    if (c.starts_with("```") || c.starts_with("~~~")) {
      fence = c[0];
      fence_len = 0;
      while (fence_len < c.size() && c[fence_len] == fence) ++fence_len;
      l.frozen = true;
    } else if (auto e = raw_html_block_end(c)) {
      l.frozen = true;
      if (!contains_ci(c.substr(1), *e)) html_end = e;
    }
  }
  // tables
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].frozen || lines[i - 1].frozen || blank_line(lines[i - 1].text)) continue;
    const std::size_t cells = delimiter_row_cells(block_content(lines[i].text));
    if (cells == 0) continue;
    // the cells the extension adds to fill short rows, against the table's own text
    std::size_t last = i, bytes = lines[i - 1].text.size() + lines[i].text.size(), padding = 0;
    while (last + 1 < lines.size() && !lines[last + 1].frozen && !blank_line(lines[last + 1].text)) {
      ++last;
      const std::string_view row = lines[last].text;
      bytes += row.size();
      const auto present = static_cast<std::size_t>(std::count(row.begin(), row.end(), '|')) + 1;
      if (present < cells) padding += cells - present;
    }
    if (cells > kMaxTableColumns || padding > bytes + 4096) {
      lines[i].escape = true;
      reshape = true;
      continue;
    }
    for (std::size_t k = i - 1; k <= last; ++k) lines[k].table = true;
    i = last;
  }
  // long runs
  std::size_t run = 0;
  for (const auto& l : lines) {
    if (blank_line(l.text)) {
      run = 0;
      continue;
    }
    run += l.text.size() + 1;
    if (run > kMaxRunBytes && !l.frozen && !l.table) reshape = true;
  }
  if (!reshape) return text;

  storage.clear();
  storage.reserve(text.size() + text.size() / 64 + 16);
  run = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    if (i) storage.push_back('\n');
    if (blank_line(l.text)) {
      run = 0;
      storage.append(l.text);
      continue;
    }
    const bool plain = !l.frozen && !l.table;
    if (plain && run > 0 && run + l.text.size() > kMaxRunBytes) {
      storage.push_back('\n');  // a blank line: the run goes on as a new paragraph
      run = 0;
    }
    if (l.escape) {
      const std::size_t at = l.text.size() - block_content(l.text).size();
      storage.append(l.text.substr(0, at));
      storage.push_back('\\');
      storage.append(l.text.substr(at));
    } else if (plain && l.text.size() > kMaxRunBytes) {
      append_broken_line(storage, l.text);
    } else {
      storage.append(l.text);
    }
    run += l.text.size() + 1;
  }
  return storage;
}

}  // namespace

std::uint64_t markdown_word_count(std::string_view markdown) {
  std::call_once(g_cmark_once, [] { cmark_gfm_core_extensions_ensure_registered(); });
  std::string reshaped;
  const std::string_view text = text_for_parser(markdown, reshaped);
  cmark_parser* parser = cmark_parser_new(CMARK_OPT_FOOTNOTES);
  for (const char* name : {"table", "strikethrough"})
    if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
      cmark_parser_attach_syntax_extension(parser, ext);
  cmark_parser_feed(parser, text.data(), text.size());
  cmark_node* doc = cmark_parser_finish(parser);
  std::uint64_t words = 0;
  cmark_iter* it = cmark_iter_new(doc);
  for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
    if (ev != CMARK_EVENT_ENTER) continue;
    cmark_node* node = cmark_iter_get_node(it);
    const cmark_node_type type = cmark_node_get_type(node);
    // an image's description is not part of the prose: on to the end of the image
    if (type == CMARK_NODE_IMAGE) {
      cmark_iter_reset(it, node, CMARK_EVENT_EXIT);
      continue;
    }
    if (type == CMARK_NODE_TEXT || type == CMARK_NODE_CODE || type == CMARK_NODE_CODE_BLOCK) {
      if (const char* lit = cmark_node_get_literal(node)) words += text_word_count(lit);
    }
  }
  cmark_iter_free(it);
  cmark_node_free(doc);
  cmark_parser_free(parser);
  return words;
}

namespace {

// Classes of the ASCII bytes for the word counters.
enum : std::uint8_t { kWordByte = 1, kApostropheByte = 2, kMarkupByte = 4, kLineBreakByte = 8 };

constexpr std::array<std::uint8_t, 128> kByteClass = [] {
  std::array<std::uint8_t, 128> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] = kWordByte;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kWordByte;
  for (int c = '0'; c <= '9'; ++c) t[c] = kWordByte;
  t['\''] = kApostropheByte;
  // every byte that can start inline markup, an entity, a table or a fenced block
  for (char c : std::string_view("\\`*_[]<&|~")) t[static_cast<unsigned char>(c)] = kMarkupByte;
  t['\n'] = kLineBreakByte;
  t['\r'] = kLineBreakByte;
  return t;
}();

bool word_code_point(char32_t cp) { return cp < 0x80 ? (kByteClass[cp] & kWordByte) != 0 : txt::is_alphanumeric(cp); }

// An ordered-list marker ("12." or "3)") opens the line that starts at `i`, behind its
// indentation and any quote or bullet markers.
bool ordered_list_line(const unsigned char* p, std::size_t n, std::size_t i) {
  while (i < n && (p[i] == ' ' || p[i] == '\t' || p[i] == '>' || p[i] == '-' || p[i] == '+')) ++i;
  std::size_t j = i;
  while (j < n && p[j] >= '0' && p[j] <= '9') ++j;
  return j > i && j < n && (p[j] == '.' || p[j] == ')');
}

// Bit k of each mask describes byte k of a block of 64 ASCII bytes.
struct BlockMasks {
  std::uint64_t word = 0;
  std::uint64_t apostrophe = 0;
  std::uint64_t markup = 0;
  std::uint64_t line_break = 0;
};

std::uint64_t bit_count(std::uint64_t x) {
#if defined(__POPCNT__) || !defined(__x86_64__)
  return static_cast<std::uint64_t>(std::popcount(x));
#else
  // without the instruction, std::popcount is a library call
  x = x - ((x >> 1) & 0x5555555555555555ULL);
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return (x * 0x0101010101010101ULL) >> 56;
#endif
}

// The masks of the 64 bytes at p; false (masks unset) when one of them is not ASCII.
#if defined(__SSE2__)
std::uint64_t byte_mask(__m128i v) { return static_cast<std::uint16_t>(_mm_movemask_epi8(v)); }

template <bool with_markup>
bool block_masks(const unsigned char* p, BlockMasks& m) {
  auto load = [p](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)); };
  if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(load(0), load(1)), _mm_or_si128(load(2), load(3)))) != 0)
    return false;
  m = BlockMasks{};
  for (int k = 0; k < 4; ++k) {
    const __m128i c = load(k);
    auto eq = [&](char ch) { return _mm_cmpeq_epi8(c, _mm_set1_epi8(ch)); };
    // unsigned range tests through signed compares: x + (0x80 - lo) < -128 + count
    const __m128i lower = _mm_or_si128(c, _mm_set1_epi8(0x20));
    const __m128i letter = _mm_cmplt_epi8(_mm_add_epi8(lower, _mm_set1_epi8(static_cast<char>(0x80 - 'a'))),
                                          _mm_set1_epi8(static_cast<char>(-128 + 26)));
    const __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(c, _mm_set1_epi8(static_cast<char>(0x80 - '0'))),
                                         _mm_set1_epi8(static_cast<char>(-128 + 10)));
    const int shift = 16 * k;
    m.word |= byte_mask(_mm_or_si128(letter, digit)) << shift;
    m.apostrophe |= byte_mask(eq('\'')) << shift;
    if constexpr (with_markup) {
      // "[" to "`" and "|" to "~" as ranges: "^" and "}" come along, which only sends a few
      // more bodies to the parser; "\v" and "\f" likewise join the line breaks
      auto in_range = [&](char lo, int count) {
        return _mm_cmplt_epi8(_mm_add_epi8(c, _mm_set1_epi8(static_cast<char>(0x80 - lo))),
                              _mm_set1_epi8(static_cast<char>(-128 + count)));
      };
      const __m128i mk = _mm_or_si128(_mm_or_si128(in_range('[', 6), in_range('|', 3)),
                                      _mm_or_si128(_mm_or_si128(eq('*'), eq('<')), eq('&')));
      m.markup |= byte_mask(mk) << shift;
      m.line_break |= byte_mask(in_range('\n', 4)) << shift;
    }
  }
  return true;
}
#else
template <bool with_markup>
bool block_masks(const unsigned char* p, BlockMasks& m) {
  std::uint64_t w[8];
  std::memcpy(w, p, 64);
  if (((w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) & 0x8080808080808080ULL) != 0) return false;
  m = BlockMasks{};
  for (int k = 0; k < 64; ++k) {
    const std::uint8_t c = kByteClass[p[k]];
    const std::uint64_t bit = std::uint64_t{1} << k;
    if (c & kWordByte) m.word |= bit;
    if (c & kApostropheByte) m.apostrophe |= bit;
    if (with_markup && (c & kMarkupByte)) m.markup |= bit;
    if (with_markup && (c & kLineBreakByte)) m.line_break |= bit;
  }
  return true;
}
#endif

// text_word_count in one pass: ASCII text 64 bytes at a time through bit masks, other
// characters through the Unicode properties. With `plain_only`, gives up (none) at the first
// sign of markup that could render other words than the text itself: a markup byte or an
// ordered-list marker.
//
// The word rule in masks: a word starts at a word byte k unless byte k - 1 is a word byte, or
// byte k - 1 is an apostrophe with a word byte before it (which joins both halves).
template <bool plain_only>
std::optional<std::uint64_t> count_words(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::uint64_t words = 0;
  bool in_word = false;  // the character before i continues a word into a following word character
  if constexpr (plain_only) {
    // the parser skips a byte order mark before the first line
    const std::size_t first_line = n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF ? 3 : 0;
    if (ordered_list_line(p, n, first_line)) return std::nullopt;
  }
  std::size_t i = 0;
  while (i < n) {
    // whole blocks of 64 ASCII bytes that have a byte after them
    BlockMasks m;
    while (i + 64 < n && block_masks<plain_only>(p + i, m)) {
      if constexpr (plain_only) {
        if (m.markup) return std::nullopt;
        for (std::uint64_t lb = m.line_break; lb; lb &= lb - 1)
          if (ordered_list_line(p, n, i + static_cast<std::size_t>(std::countr_zero(lb)) + 1)) return std::nullopt;
      }
      const std::uint64_t carry = in_word ? 1 : 0;
      const std::uint64_t prev_word = (m.word << 1) | carry;
      const std::uint64_t joined_before = (m.apostrophe << 1) & ((m.word << 2) | (carry << 1));
      words += bit_count(m.word & ~prev_word & ~joined_before);
      if (m.word >> 63) {
        in_word = true;
      } else if ((m.apostrophe >> 63) && ((m.word >> 62) & 1)) {
        std::size_t j = i + 64;
        const unsigned char next = p[j];
        in_word = next < 0x80 ? (kByteClass[next] & kWordByte) != 0 : word_code_point(txt::next_code_point(text, j));
      } else {
        in_word = false;
      }
      i += 64;
    }
    // ASCII bytes followed by another ASCII byte: the word rule needs only the two classes
    const std::size_t run_end = i + txt::ascii_prefix_length(text.substr(i));
    for (; i + 1 < run_end; ++i) {
      const std::uint8_t c = kByteClass[p[i]];
      if constexpr (plain_only) {
        if (c & (kMarkupByte | kLineBreakByte)) {
          if (c & kMarkupByte) return std::nullopt;
          if (ordered_list_line(p, n, i + 1)) return std::nullopt;
        }
      }
      const bool word = c & kWordByte;
      words += word && !in_word;
      in_word = word || ((c & kApostropheByte) && in_word && (kByteClass[p[i + 1]] & kWordByte));
    }
    if (i >= n) break;
    // one character whose successor may be outside ASCII or missing
    const unsigned char b = p[i];
    if (plain_only && b < 0x80) {
      const std::uint8_t c = kByteClass[b];
      if (c & kMarkupByte) return std::nullopt;
      if ((c & kLineBreakByte) && ordered_list_line(p, n, i + 1)) return std::nullopt;
    }
    const char32_t cp = b < 0x80 ? (++i, static_cast<char32_t>(b)) : txt::next_code_point(text, i);
    if (word_code_point(cp)) {
      if (!in_word) ++words;
      in_word = true;
      continue;
    }
    if (in_word && (cp == '\'' || cp == 0x2019) && i < n) {
      std::size_t j = i;
      if (word_code_point(txt::next_code_point(text, j))) continue;  // the apostrophe joins the two halves
    }
    in_word = false;
  }
  return words;
}

}  // namespace

std::uint64_t text_word_count(std::string_view text) { return *count_words<false>(text); }

std::uint64_t manuscript_body_word_count(std::string_view body) {
  if (auto words = count_words<true>(body)) return *words;
  return markdown_word_count(body);
}

}  // namespace voz::project
