/*
 * Derives and rewrites the titles of Markdown documents, drops headings that repeat a title, cuts
 * out sections and hashes text. A title is sought in the frontmatter, then in the first real
 * heading, then in the file name. Reading and rewriting share one heading search, so both agree on
 * which line is the title. Several helpers return views into the caller's text, which must outlive
 * them.
 */
#include "project/markdown.hpp"

#include <cmark-gfm.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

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

// Splits at "\n" and drops one "\r" before it. A final line break adds no empty line: "a\n\nb\n"
// gives "a", "" and "b", and empty text gives no lines. The views point into `text`.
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

// Cuts at Unicode white space, and a run of it yields no empty words. next_code_point moves `i`
// past the character, so `at` keeps the offset where it began; that is where a word starts or
// ends.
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

// Only the beginning is tested: "/x", "\\\\host", "~/x", or a drive such as "C:/" or "C:\\". "C:"
// alone is too short to match.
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
  // No earlier line begins like a fence or a tag, so the candidate stands and the parser is not
  // run.
  if (simple) return first;
  // Ask the parser. Its lines are ours: a lone carriage return, which it would take as a line
  // break, becomes a space.
  std::string text;
  // One output line is written for each input line, so the parser's line n is lines[n - 1].
  for (const auto line : lines) {
    for (char c : line) text.push_back(c == '\r' ? ' ' : c);
    text.push_back('\n');
  }
  cmark_node* doc = cmark_parse_document(text.data(), text.size(), CMARK_OPT_DEFAULT);
  std::optional<std::size_t> found;
  cmark_iter* it = cmark_iter_new(doc);
  for (cmark_event_type ev; !found && (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
    // The iterator also reports leaving a node; looking only at entry tests each heading once, in
    // document order.
    if (ev != CMARK_EVENT_ENTER) continue;
    cmark_node* node = cmark_iter_get_node(it);
    if (cmark_node_get_type(node) != CMARK_NODE_HEADING || cmark_node_get_heading_level(node) != 1) continue;
    const int line = cmark_node_get_start_line(node);
    // The "# " test turns away level-one headings written in another form, such as a line
    // underlined with "=" or a quoted "> # Title". Callers rely on it: they cut the first two
    // bytes or replace the whole line.
    if (line >= 1 && static_cast<std::size_t>(line) <= lines.size() &&
        lines[static_cast<std::size_t>(line) - 1].starts_with("# "))
      found = static_cast<std::size_t>(line) - 1;
  }
  // The iterator refers to the tree, so it is freed first.
  cmark_iter_free(it);
  cmark_node_free(doc);
  return found;
}

}  // namespace

// The order of the two loops matters: "a.mdx.md" gives "a", but "a.md.mdx" gives "a.md", because
// ".md" is not tried again.
std::string document_stem(std::string_view relative_path) {
  std::string_view s = last_segment(relative_path);
  while (s.size() >= 3 && s.substr(s.size() - 3) == ".md") s.remove_suffix(3);
  while (s.size() >= 4 && s.substr(s.size() - 4) == ".mdx") s.remove_suffix(4);
  return std::string(s);
}

// `i` ends up after the first character, so a letter of several bytes is replaced whole. The
// remaining bytes keep their case: "mcCoy" gives "McCoy". When there is no upper-case text, the
// original character stays.
std::string capitalize(std::string_view word) {
  if (word.empty()) return {};
  std::size_t i = 0;
  const char32_t cp = txt::next_code_point(word, i);
  std::string first = txt::upper_full(cp);
  if (first.empty()) first = std::string(word.substr(0, i));
  return first + std::string(word.substr(i));
}

// Unlike title_from_relative_path, this keeps the file ending and underscores: "my-act.md" gives
// "My Act.md".
std::string title_from_path_segment(std::string_view path) {
  std::string seg(last_segment(path));
  for (char& c : seg)
    if (c == '-') c = ' ';
  std::vector<std::string> words;
  for (auto w : split_white_space(seg)) words.push_back(capitalize(w));
  return join_words(words);
}

// Runs of separators collapse, because they become white space before the split: "act--one_b.md"
// gives "Act One B".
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
  // On a codex path `name` is looked up first, so it wins even when `title` stands before it in
  // the entries.
  if (codex_type_from_path(relative_path)) {
    if (auto name = frontmatter_value(entries, "name")) return name;
  }
  // Whichever of the two keys comes first with a value wins. An empty `title` is passed over and
  // the search goes on.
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
  // A folder given with a trailing slash has an empty last component; "/books/storm/" becomes
  // "/books/storm", whose name is "storm".
  if (f.filename().empty()) f = f.parent_path();
  std::string folder_title = f.filename().native();
  if (folder_title.empty() || folder_title == ".." || folder_title == "." || !txt::is_valid_utf8(folder_title))
    folder_title = std::string(fallback);
  std::string title = title_from_markdown(file_name, content).value_or("");
  // Only a title that looks like a path is replaced. An empty title is returned as it is, without
  // using the folder name or the fallback.
  if (looks_like_path(txt::trim(title))) return folder_title;
  return title;
}

std::optional<std::string> manuscript_chapter_heading(std::string_view relative_path, std::string_view text) {
  if (!is_manuscript_path(relative_path)) return std::nullopt;
  const FrontmatterView fm = parse_frontmatter_view(text);
  if (infer_manuscript_unit_type(relative_path, fm.entries) != "chapter") return std::nullopt;
  if (auto t = frontmatter_value(fm.entries, "title")) return std::string(*t);
  // A level-two heading counts here as well, unlike in title_from_frontmatter, which wants level
  // one.
  if (auto h = leading_atx_heading(fm.body)) return std::string(h->text);
  return std::string();
}

std::optional<AtxHeading> leading_atx_heading(std::string_view body) {
  std::size_t start = 0;
  // Blank lines are skipped, and the first other line decides the result. For "\n## One ##\n" the
  // text is "One", line_start is 1 and line_end is 11, so a caller can cut the line out by these
  // offsets.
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
    // The space is required: "#tag" is ordinary text, and three or more "#" are too deep for a
    // title.
    if ((run == 1 || run == 2) && run < s.size() && s[run] == ' ') {
      std::string_view rest = txt::trim(s.substr(run));
      while (!rest.empty() && rest.back() == '#') rest.remove_suffix(1);
      return AtxHeading{std::string(txt::trim(rest)), start, end};
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// Compares the leading heading with the forms a title can take, ignoring ASCII case. For a chapter
// titled "Storm" with number 3, "# STORM" and "# Chapter 3" are both removed. Other unit types are
// compared with the trimmed title only, so "# Chapter 3" stays there unless it is the title.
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
    // An empty rest means the heading held nothing but the generic prefix. With words left over,
    // the heading may be the author's own and goes on to the next test.
    if (rest && rest->empty()) generated = true;
  }
  if (!generated) {
    const std::string expected = chapter ? author_chapter_title(title) : std::string(trimmed_title);
    if (!expected.empty() && txt::ascii_iequals(h->text, expected)) generated = true;
  }
  if (!generated) return {body, {}};
  // The line breaks after the heading go with it, but spaces stay, so the indentation of the next
  // line survives. "\n# Storm\n\nRain" gives "\n" and "Rain".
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
  // The title goes into one frontmatter line and one heading line, so it must not contain a line
  // break.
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
    // Without a closing line nothing is taken as frontmatter: the whole text stays in the body and
    // a new block is put in front of it.
    const std::size_t close = text.find("\n---", open);
    if (close != std::string_view::npos) {
      for (auto line : lines_of(txt::trim(text.substr(open, close - open))))
        if (!txt::trim(line).empty()) fm_lines.emplace_back(line);
      body = text.substr(close + 4);
      while (!body.empty() && (body.front() == '\r' || body.front() == '\n')) body.remove_prefix(1);
    }
  }
  // The title is set after the pairs, so it wins over a pair that also uses the key "title".
  for (const auto& [k, v] : pairs) upsert_frontmatter_line(fm_lines, k, v);
  upsert_frontmatter_line(fm_lines, "title", "\"" + escaped + "\"");

  const std::vector<std::string_view> views = lines_of(body);
  // Copies with the same indexes as `views`, so the position found by title_heading_line fits both
  // lists.
  std::vector<std::string> body_lines(views.begin(), views.end());
  if (auto h = title_heading_line(views)) {
    body_lines[*h] = "# " + one_line_title;
  } else {
    // Both insertions are at the front, so the blank line goes in before the heading that will
    // stand above it. "Rain" with the title "Storm" becomes "# Storm", "", "Rain".
    body_lines.insert(body_lines.begin(), "");
    body_lines.insert(body_lines.begin(), "# " + one_line_title);
  }
  std::string joined_fm, joined_body;
  for (std::size_t i = 0; i < fm_lines.size(); ++i) joined_fm += (i ? "\n" : "") + fm_lines[i];
  for (std::size_t i = 0; i < body_lines.size(); ++i) joined_body += (i ? "\n" : "") + body_lines[i];
  // lines_of dropped the final line break and one is added here, so repeated updates do not pile
  // up empty lines at the end. Trimming the start does the same for the gap below the frontmatter.
  return "---\n" + joined_fm + "\n---\n\n" + std::string(txt::trim_start(joined_body)) + "\n";
}

Status update_markdown_title(const fs::path& project_root, const fs::path& file, std::string_view title) {
  VOZ_TRY(content, read_project_text(project_root, file));
  return write_project_file(project_root, file, markdown_with_title(content, title));
}

// The heading must match exactly, case included, apart from white space around the line. Only the
// first matching section is collected.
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
    // A heading of the same or a higher rank ends the section. With level 2, "### Ada" is kept
    // while "## Plot" and "# End" stop the loop. "#tag" is kept too, since no white space follows
    // the "#".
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

std::string content_hash(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  // The bytes are read as unsigned, because a negative char would be sign-extended and flip the
  // upper bits of the hash. The product wraps at 64 bits, as the algorithm intends. Empty input
  // gives "cbf29ce484222325".
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  // Sixteen digits, padded with zeros, and the terminating null.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

// Counts characters, not bytes, so the cut falls between characters: the first one of "éa" takes
// two bytes. Text shorter than n comes back whole.
std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0, count = 0;
  while (i < text.size() && count < n) {
    txt::next_code_point(text, i);
    ++count;
  }
  return std::string(text.substr(0, i));
}

}  // namespace voz::project
