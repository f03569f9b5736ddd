#include "project/markdown.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <optional>
#include <mutex>

#include "core/files.hpp"
#include "project/codex_types.hpp"
#include "project/book_files.hpp"
#include "project/frontmatter.hpp"
#include "project/chapter_titles.hpp"
#include "project/unit_types.hpp"
#include "core/text_util.hpp"

namespace voz::project {

namespace fs = std::filesystem;

namespace {

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

std::string_view last_segment(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t i = 0, word_start = std::string_view::npos;
  while (i < s.size()) {
    const std::size_t at = i;
    const char32_t cp = txt::next_code_point(s, i);
    if (txt::is_white_space(cp)) {
      if (word_start != std::string_view::npos) words.push_back(s.substr(word_start, at - word_start));
      word_start = std::string_view::npos;
    } else if (word_start == std::string_view::npos) {
      word_start = at;
    }
  }
  if (word_start != std::string_view::npos) words.push_back(s.substr(word_start));
  return words;
}

std::string join_words(const std::vector<std::string>& words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i) out.push_back(' ');
    out += words[i];
  }
  return out;
}

bool looks_like_path(std::string_view t) {
  if (t.starts_with("/") || t.starts_with("\\\\") || t.starts_with("~/")) return true;
  if (t.size() >= 3) {
    const char c = t[0];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter && t[1] == ':' && (t[2] == '/' || t[2] == '\\')) return true;
  }
  return false;
}

// A line that could open a fenced code block or an HTML block, inside which a "# " line is no
// heading.
bool may_open_code_or_html(std::string_view line) {
  std::string_view t = txt::trim_start(line);
  return t.starts_with("```") || t.starts_with("~~~") || t.starts_with("<");
}

// Index of the title heading among the body's lines: the first line that begins with "# " and
// that the Markdown parser reads as a level-one heading, never a line of a code or HTML block.
std::optional<std::size_t> title_heading_line(const std::vector<std::string_view>& lines) {
  std::size_t first = lines.size();
  bool simple = true;  // nothing before the first candidate can hide it in a block
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].starts_with("# ")) {
      first = i;
      break;
    }
    if (simple && may_open_code_or_html(lines[i])) simple = false;
  }
  if (first == lines.size()) return std::nullopt;
  if (simple) return first;
  // Ask the parser. Its lines are ours: a lone carriage return, which it would take as a line
  // break, becomes a space.
  std::string text;
  for (const auto line : lines) {
    for (char c : line) text.push_back(c == '\r' ? ' ' : c);
    text.push_back('\n');
  }
  cmark_node* doc = cmark_parse_document(text.data(), text.size(), CMARK_OPT_DEFAULT);
  std::optional<std::size_t> found;
  cmark_iter* it = cmark_iter_new(doc);
  for (cmark_event_type ev; !found && (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
    if (ev != CMARK_EVENT_ENTER) continue;
    cmark_node* node = cmark_iter_get_node(it);
    if (cmark_node_get_type(node) != CMARK_NODE_HEADING || cmark_node_get_heading_level(node) != 1) continue;
    const int line = cmark_node_get_start_line(node);
    if (line >= 1 && static_cast<std::size_t>(line) <= lines.size() &&
        lines[static_cast<std::size_t>(line) - 1].starts_with("# "))
      found = static_cast<std::size_t>(line) - 1;
  }
  cmark_iter_free(it);
  cmark_node_free(doc);
  return found;
}

}  // namespace

std::string document_stem(std::string_view relative_path) {
  std::string_view s = last_segment(relative_path);
  while (s.size() >= 3 && s.substr(s.size() - 3) == ".md") s.remove_suffix(3);
  while (s.size() >= 4 && s.substr(s.size() - 4) == ".mdx") s.remove_suffix(4);
  return std::string(s);
}

std::string capitalize(std::string_view word) {
  if (word.empty()) return {};
  std::size_t i = 0;
  const char32_t cp = txt::next_code_point(word, i);
  std::string first = txt::upper_full(cp);
  if (first.empty()) first = std::string(word.substr(0, i));
  return first + std::string(word.substr(i));
}

std::string title_from_path_segment(std::string_view path) {
  std::string seg(last_segment(path));
  for (char& c : seg)
    if (c == '-') c = ' ';
  std::vector<std::string> words;
  for (auto w : split_white_space(seg)) words.push_back(capitalize(w));
  return join_words(words);
}

std::string title_from_relative_path(std::string_view relative_path) {
  std::string stem = document_stem(relative_path);
  for (char& c : stem)
    if (c == '-' || c == '_') c = ' ';
  std::vector<std::string> words;
  for (auto w : split_white_space(stem)) words.push_back(capitalize(w));
  return join_words(words);
}

std::optional<std::string> title_from_frontmatter(std::string_view relative_path, const FrontmatterEntries& entries,
                                                  std::string_view body) {
  if (codex_type_from_path(relative_path)) {
    if (auto name = frontmatter_value(entries, "name")) return name;
  }
  for (const auto& e : entries)
    if ((e.key == "name" || e.key == "title") && !e.value.empty()) return e.value;
  const std::vector<std::string_view> lines = lines_of(body);
  if (auto h = title_heading_line(lines)) return std::string(txt::trim(lines[*h].substr(2)));
  return document_stem(relative_path);
}

std::optional<std::string> title_from_markdown(std::string_view relative_path, std::string_view text) {
  const FrontmatterView fm = parse_frontmatter_view(text);
  return title_from_frontmatter(relative_path, fm.entries, fm.body);
}

Result<std::string> markdown_title_for(const fs::path& folder, std::string_view file_name, std::string_view fallback) {
  VOZ_TRY(content, read_project_text(folder, folder / std::string(file_name)));
  return markdown_title_from_text(folder, file_name, content, fallback);
}

std::string markdown_title_from_text(const fs::path& folder, std::string_view file_name, std::string_view content,
                                     std::string_view fallback) {
  fs::path f = folder;
  if (f.filename().empty()) f = f.parent_path();
  std::string folder_title = f.filename().native();
  if (folder_title.empty() || folder_title == ".." || folder_title == "." || !txt::is_valid_utf8(folder_title))
    folder_title = std::string(fallback);
  std::string title = title_from_markdown(file_name, content).value_or("");
  if (looks_like_path(txt::trim(title))) return folder_title;
  return title;
}

std::optional<std::string> manuscript_chapter_heading(std::string_view relative_path, std::string_view text) {
  if (!is_manuscript_path(relative_path)) return std::nullopt;
  const FrontmatterView fm = parse_frontmatter_view(text);
  if (infer_manuscript_unit_type(relative_path, fm.entries) != "chapter") return std::nullopt;
  if (auto t = frontmatter_value(fm.entries, "title")) return std::string(*t);
  if (auto h = leading_atx_heading(fm.body)) return std::string(h->text);
  return std::string();
}

std::optional<AtxHeading> leading_atx_heading(std::string_view body) {
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t nl = body.find('\n', start);
    const std::size_t end = nl == std::string_view::npos ? body.size() : nl + 1;
    std::string_view line = body.substr(start, (nl == std::string_view::npos ? body.size() : nl) - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (txt::trim(line).empty()) {
      start = end;
      continue;
    }
    std::string_view s = txt::trim_start(line);
    std::size_t run = 0;
    while (run < s.size() && s[run] == '#') ++run;
    if ((run == 1 || run == 2) && run < s.size() && s[run] == ' ') {
      std::string_view rest = txt::trim(s.substr(run));
      while (!rest.empty() && rest.back() == '#') rest.remove_suffix(1);
      return AtxHeading{std::string(txt::trim(rest)), start, end};
    }
    return std::nullopt;
  }
  return std::nullopt;
}

BodyParts body_parts_without_generated_heading(std::string_view body, std::string_view title,
                                               std::string_view unit_type, std::uint64_t chapter_number) {
  auto h = leading_atx_heading(body);
  if (!h) return {body, {}};
  const bool chapter = unit_type == "chapter";
  const std::string_view trimmed_title = txt::trim(title);
  bool generated = txt::ascii_iequals(h->text, trimmed_title);
  if (!generated && chapter && txt::ascii_iequals(h->text, "Chapter " + std::to_string(chapter_number)))
    generated = true;
  if (!generated && chapter) {
    auto rest = strip_generic_chapter_prefix(h->text);
    if (rest && rest->empty()) generated = true;
  }
  if (!generated) {
    const std::string expected = chapter ? author_chapter_title(title) : std::string(trimmed_title);
    if (!expected.empty() && txt::ascii_iequals(h->text, expected)) generated = true;
  }
  if (!generated) return {body, {}};
  std::string_view after = body.substr(h->line_end);
  while (!after.empty() && (after.front() == '\r' || after.front() == '\n')) after.remove_prefix(1);
  return {body.substr(0, h->line_start), after};
}

std::string body_without_generated_heading(std::string_view body, std::string_view title, std::string_view unit_type,
                                           std::uint64_t chapter_number) {
  const BodyParts parts = body_parts_without_generated_heading(body, title, unit_type, chapter_number);
  std::string out;
  out.reserve(parts.before.size() + parts.after.size());
  out.append(parts.before);
  out.append(parts.after);
  return out;
}

std::string markdown_with_title(std::string_view text, std::string_view title,
                                const std::vector<std::pair<std::string, std::string>>& pairs) {
  const std::string one_line_title = single_line(title);
  std::string escaped;
  for (char c : one_line_title) {
    if (c == '"')
      escaped += "\\\"";
    else
      escaped.push_back(c);
  }
  std::vector<std::string> fm_lines;
  std::string_view body = text;
  if (const std::size_t open = frontmatter_opening_size(text)) {
    const std::size_t close = text.find("\n---", open);
    if (close != std::string_view::npos) {
      for (auto line : lines_of(txt::trim(text.substr(open, close - open))))
        if (!txt::trim(line).empty()) fm_lines.emplace_back(line);
      body = text.substr(close + 4);
      while (!body.empty() && (body.front() == '\r' || body.front() == '\n')) body.remove_prefix(1);
    }
  }
  for (const auto& [k, v] : pairs) upsert_frontmatter_line(fm_lines, k, v);
  upsert_frontmatter_line(fm_lines, "title", "\"" + escaped + "\"");

  const std::vector<std::string_view> views = lines_of(body);
  std::vector<std::string> body_lines(views.begin(), views.end());
  if (auto h = title_heading_line(views)) {
    body_lines[*h] = "# " + one_line_title;
  } else {
    body_lines.insert(body_lines.begin(), "");
    body_lines.insert(body_lines.begin(), "# " + one_line_title);
  }
  std::string joined_fm, joined_body;
  for (std::size_t i = 0; i < fm_lines.size(); ++i) joined_fm += (i ? "\n" : "") + fm_lines[i];
  for (std::size_t i = 0; i < body_lines.size(); ++i) joined_body += (i ? "\n" : "") + body_lines[i];
  return "---\n" + joined_fm + "\n---\n\n" + std::string(txt::trim_start(joined_body)) + "\n";
}

Status update_markdown_title(const fs::path& project_root, const fs::path& file, std::string_view title) {
  VOZ_TRY(content, read_project_text(project_root, file));
  return write_project_file(project_root, file, markdown_with_title(content, title));
}

std::string markdown_section(std::string_view text, std::string_view heading, std::size_t level) {
  const std::string target = std::string(level, '#') + " " + std::string(heading);
  bool inside = false;
  std::vector<std::string_view> collected;
  for (auto line : lines_of(text)) {
    std::string_view t = txt::trim(line);
    if (!inside) {
      if (t == target) inside = true;
      continue;
    }
    std::size_t k = 0;
    while (k < t.size() && t[k] == '#') ++k;
    if (k >= 1 && k <= level && k < t.size()) {
      std::size_t i = k;
      if (txt::is_white_space(txt::next_code_point(t, i))) break;
    }
    collected.push_back(line);
  }
  std::string joined;
  for (std::size_t i = 0; i < collected.size(); ++i) {
    if (i) joined.push_back('\n');
    joined += collected[i];
  }
  return clean_multiline(joined);
}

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

std::string content_hash(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0, count = 0;
  while (i < text.size() && count < n) {
    txt::next_code_point(text, i);
    ++count;
  }
  return std::string(text.substr(0, i));
}

}  // namespace voz::project
