/*
 * Turns codex markdown files into uniform records, rates them against a name or a free-text query
 * and returns the best. Both get_canon_entry and search_canon_entries load files with
 * canon_entry_files, build a record for each with canon_entry_candidate, rate it with
 * canon_lookup_score and order the hits with sort_scored. Keys and queries are compared only after
 * normalize_lookup_text, so new comparisons must pass both sides through it. The heading, field
 * and excerpt helpers work on plain text and keep no state between calls.
 */
#include "codex/lookup.hpp"

#include <algorithm>

#include "project/codex_types.hpp"
#include "project/frontmatter.hpp"
#include "project/markdown.hpp"
#include "core/parallel.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"

namespace voz::codex {

namespace fs = std::filesystem;
namespace txt = core::txt;
using records::CanonLookupResult;

namespace {

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The words are views into the key, so the string behind it must outlive the result; passing a
// temporary string would leave them dangling.
std::vector<std::string_view> split_spaces(std::string_view key) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  while (start <= key.size()) {
    const std::size_t sp = key.find(' ', start);
    const std::string_view w = key.substr(start, sp == std::string_view::npos ? std::string_view::npos : sp - start);
    if (!w.empty()) words.push_back(w);
    if (sp == std::string_view::npos) break;
    start = sp + 1;
  }
  return words;
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// Lines split at "\n" with a "\r" before the break dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
  // An empty text gives one empty line, and a text that ends in a line break gives an empty last
  // line. A "\r" on a last line without "\n" stays.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

// Repeated endings go too, but in a fixed order: "x.mdx.md" becomes "x", while "x.md.mdx" becomes
// "x.md" because the ".md" loop has already ended. The endings are matched in lower case only.
std::string_view strip_trailing_markdown_ext(std::string_view s) {
  while (s.ends_with(".md")) s.remove_suffix(3);
  while (s.ends_with(".mdx")) s.remove_suffix(4);
  return s;
}

std::string_view last_segment(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A line that begins with "#" (after leading white space) and has text after its "#"s.
std::optional<std::string_view> hash_line_text(std::string_view line) {
  std::string_view t = txt::trim_start(line);
  if (t.empty() || t[0] != '#') return std::nullopt;
  while (!t.empty() && t[0] == '#') t.remove_prefix(1);
  t = txt::trim(t);
  if (t.empty()) return std::nullopt;
  return t;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte letter such as
// "é" counts once.
std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The first n characters (Unicode scalar values) of a UTF-8 text.
std::string_view first_n_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  while (i < s.size() && n > 0) {
    txt::next_code_point(s, i);
    --n;
  }
  return s.substr(0, i);
}

// Removes the marker as often as it repeats at the front: "- - x" without "- " is "x".
std::string_view remove_pairs(std::string_view s, std::string_view pair) {
  while (s.starts_with(pair)) s.remove_prefix(pair.size());
  return s;
}

// Cuts a leading label and the separators after it: "Character Dossier - Mara" gives "Mara". ASCII
// lower-casing keeps byte positions, so the prefix length found in the lowered copy also fits the
// original text. A title that is only a label gives "", and the caller then falls back to the file
// name.
std::string name_from_title(std::string_view title) {
  const std::string_view t = txt::trim(title);
  const std::string lower = txt::ascii_lower(t);
  for (std::string_view prefix : {"character dossier", "location dossier", "codex"}) {
    if (!lower.starts_with(prefix)) continue;
    std::string_view rest = t.substr(prefix.size());
    while (!rest.empty()) {
      if (rest[0] == ' ' || rest[0] == '-' || rest[0] == ':') {
        rest.remove_prefix(1);
      } else if (rest.starts_with("\u2013") || rest.starts_with("\u2014")) {
        // The en dash and the em dash each take three bytes in UTF-8.
        rest.remove_prefix(3);
      } else {
        break;
      }
    }
    return std::string(txt::trim(rest));
  }
  return clean_markdown_inline(t);
}

// Finds the first heading of any level that carries a place label, matched with exact case: "##
// Planet: **Oria**" gives "Oria". A label with nothing after it does not end the search; later
// headings are still tried.
std::optional<std::string> location_heading_name(std::string_view body) {
  for (std::string_view line : split_lines(body)) {
    std::string_view t = txt::trim_start(line);
    if (t.empty() || t[0] != '#') continue;
    while (!t.empty() && t[0] == '#') t.remove_prefix(1);
    t = txt::trim(t);
    for (std::string_view prefix : {"Planet:", "Location:", "Place:"}) {
      if (!t.starts_with(prefix)) continue;
      std::string name = clean_markdown_inline(txt::trim(t.substr(prefix.size())));
      if (!name.empty()) return name;
      break;
    }
  }
  return std::nullopt;
}

// Picks the summary in order of preference: a front matter key, then a "Logline:" line anywhere in
// the body, then the first three lines of prose, cut at 700 characters.
std::string summary_of(const project::FrontmatterEntries& entries, std::string_view body) {
  for (std::string_view key : {"ai_context", "short_description", "description"})
    if (auto v = project::frontmatter_value(entries, key)) return *v;
  std::vector<std::string_view> kept;
  for (std::string_view line : split_lines(body)) {
    const std::string_view t = txt::trim(line);
    if (t.empty() || t[0] == '#' || t.starts_with("![") || t.starts_with("[[")) continue;
    kept.push_back(t);
    // Bullet marks are removed only for this test; the kept line still has them. "- Logline: A
    // thief returns" gives "A thief returns", the label being eight bytes long. The whole body is
    // scanned, so a late logline still wins over the opening lines.
    const std::string_view bare = txt::trim(remove_pairs(remove_pairs(t, "- "), "* "));
    if (txt::ascii_lower(bare.substr(0, 8)).starts_with("logline:")) return std::string(txt::trim(bare.substr(8)));
  }
  std::string joined;
  for (std::size_t i = 0; i < kept.size() && i < 3; ++i) {
    if (i) joined.push_back(' ');
    joined += kept[i];
  }
  return std::string(txt::trim(first_n_chars(joined, 700)));
}

struct Scored {
  std::uint64_t score;
  CanonLookupResult record;
};

// The path breaks ties, which gives equal scores a fixed order that std::sort alone does not
// promise.
void sort_scored(std::vector<Scored>& v) {
  std::sort(v.begin(), v.end(), [](const Scored& a, const Scored& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.record.path < b.record.path;
  });
}

}  // namespace

// Each run of other bytes, non-ASCII letters included, becomes one space, written only once
// another letter or digit follows. That keeps both ends free of spaces: "Mara_O'Neil.md" gives
// "mara o neil". A text without ASCII letters or digits gives "", which callers must treat as no
// key.
std::string normalize_lookup_text(std::string_view text) {
  std::string_view t = strip_trailing_markdown_ext(txt::trim(text));
  std::string out;
  out.reserve(t.size());
  bool pending_space = false;
  for (char c : t) {
    if (is_ascii_alnum(c)) {
      if (pending_space && !out.empty()) out.push_back(' ');
      pending_space = false;
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    } else {
      pending_space = true;
    }
  }
  return out;
}

// Each tier is checked over all keys before the next lower one, so a weak match on the name cannot
// hide an exact match on an alias. For the query "storm keep", the key "keep of the storm" neither
// equals nor contains it but holds both words, and scores 60. Words match as parts of longer words
// as well.
std::uint64_t canon_lookup_score(std::string_view query, const CanonLookupResult& candidate) {
  const std::string q = normalize_lookup_text(query);
  if (q.empty()) return 0;
  std::vector<std::string> keys;
  auto add = [&](std::string_view s) {
    // Empty keys are left out, so a name that normalizes to nothing takes no part in the match.
    std::string k = normalize_lookup_text(s);
    if (!k.empty()) keys.push_back(std::move(k));
  };
  add(candidate.name);
  if (candidate.title) add(*candidate.title);
  add(strip_trailing_markdown_ext(last_segment(candidate.path)));
  for (const auto& alias : candidate.aliases) add(alias);
  for (const auto& k : keys)
    if (k == q) return 100;
  for (const auto& k : keys)
    if (contains(k, q)) return 80;
  const auto words = split_spaces(q);
  for (const auto& k : keys)
    if (std::all_of(words.begin(), words.end(), [&](std::string_view w) { return contains(k, w); })) return 60;
  return 0;
}

// Reads a "Field: value" line, with or without a bullet and bold marks; the field name is compared
// without ASCII case. A matching line whose value is empty is passed over, so a later filled one
// can still answer.
std::optional<std::string> extract_markdown_field(std::string_view text, std::string_view field) {
  for (std::string_view line : split_lines(text)) {
    std::string_view t = txt::trim(line);
    if (t.size() >= 2 && (t.starts_with("- ") || t.starts_with("* "))) t = txt::trim(t.substr(2));
    t = remove_pairs(t, "**");
    const std::size_t colon = t.find(':');
    if (colon == std::string_view::npos) continue;
    // Bold may close on either side of the colon. "**Name**: Mara" leaves "Name**" as the key,
    // trimmed here, and "**Name:** Mara" leaves "** Mara" as the value, which
    // clean_markdown_inline tidies.
    std::string_view key = txt::trim(t.substr(0, colon));
    while (!key.empty() && key.front() == '*') key.remove_prefix(1);
    while (!key.empty() && key.back() == '*') key.remove_suffix(1);
    if (!txt::ascii_iequals(key, field)) continue;
    std::string value = clean_markdown_inline(txt::trim(t.substr(colon + 1)));
    if (!value.empty()) return value;
  }
  return std::nullopt;
}

// Drops these marks wherever they stand, not just in pairs, so "snake_case" becomes "snakecase".
// Quotes are removed before the final trim, so they must sit at the very ends of the text to go.
std::string clean_markdown_inline(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (char c : text)
    if (c != '*' && c != '_' && c != '`') s.push_back(c);
  std::string_view v = s;
  while (!v.empty() && (v.front() == '"' || v.front() == '\'')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == '"' || v.back() == '\'')) v.remove_suffix(1);
  return std::string(txt::trim(v));
}

// The limit counts characters, not bytes, and the marker comes on top of it. A text of exactly
// kExcerptChars characters is returned whole, apart from the trim.
std::string excerpt_markdown(std::string_view text) {
  if (char_count(text) > kExcerptChars)
    return std::string(txt::trim_end(first_n_chars(text, kExcerptChars))) + "\n[excerpt truncated]";
  return std::string(txt::trim(text));
}

// Gives the level and the text of a heading. No space is needed after the marks, so "###Name" is
// level 3; seven or more marks, or marks without text, give none.
std::optional<std::pair<std::size_t, std::string>> markdown_heading(std::string_view line) {
  std::string_view t = txt::trim_start(line);
  std::size_t level = 0;
  while (level < t.size() && t[level] == '#') ++level;
  if (level < 1 || level > 6) return std::nullopt;
  const std::string_view rest = txt::trim_start(t.substr(level));
  if (rest.empty()) return std::nullopt;
  return std::make_pair(level, std::string(rest));
}

// Takes the first heading whose normalized text contains the normalized section name, so "identity
// admin" finds "## Identity & Admin". An empty section name counts as not found.
std::pair<std::string, bool> markdown_section_excerpt(std::string_view text, std::string_view section) {
  const std::string s = normalize_lookup_text(section);
  if (s.empty()) return {excerpt_markdown(text), false};
  const auto lines = split_lines(text);
  // A start equal to the line count stands for "no heading matched".
  std::size_t start = lines.size(), level = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto h = markdown_heading(lines[i]);
    if (!h) continue;
    if (contains(normalize_lookup_text(clean_markdown_inline(h->second)), s)) {
      start = i;
      level = h->first;
      break;
    }
  }
  if (start == lines.size()) return {excerpt_markdown(text), false};
  std::size_t end = start + 1;
  for (; end < lines.size(); ++end) {
    auto h = markdown_heading(lines[end]);
    // Deeper headings belong to the section: "### Early years" stays inside "## History", and the
    // next "##" or "#" ends it.
    if (h && h->first <= level) break;
  }
  std::string joined;
  for (std::size_t i = start; i < end; ++i) {
    if (i > start) joined.push_back('\n');
    joined += lines[i];
  }
  return {excerpt_markdown(joined), true};
}

CanonLookupResult canon_entry_candidate(std::string_view project_path_text, const project::MarkdownFile& file,
                                        std::string_view folder_type) {
  const std::string_view text = file.content;
  const project::FrontmatterView fm = project::parse_frontmatter_view(text);
  const std::string_view stem = strip_trailing_markdown_ext(last_segment(file.relative_path));

  std::optional<std::string> title;
  for (std::string_view line : split_lines(text)) {
    if (auto t = hash_line_text(line)) {
      title = std::string(*t);
      break;
    }
  }
  if (!title) title = project::title_from_frontmatter(file.relative_path, fm.entries, fm.body);

  // The name comes from the first source that gives a non-empty one: front matter, a "Name" field
  // in the body, place fields and headings for locations, the title without its label, and last
  // the file name. The order matters, because get_canon_entry rates the query against this name.
  std::string name;
  if (auto v = project::frontmatter_value(fm.entries, "name")) name = *v;
  if (name.empty()) name = extract_markdown_field(fm.body, "Name").value_or("");
  if (name.empty() && folder_type == "locations") {
    for (std::string_view field : {"Common Name", "Title"}) {
      name = extract_markdown_field(fm.body, field).value_or("");
      if (!name.empty()) break;
    }
    if (name.empty()) name = location_heading_name(fm.body).value_or("");
  }
  if (name.empty() && title) name = name_from_title(*title);
  if (name.empty()) name = project::title_from_path_segment(stem);

  CanonLookupResult r;
  r.projectPath = std::string(project_path_text);
  r.path = file.relative_path;
  r.entryType = project::codex_semantic_type(folder_type);
  r.name = std::move(name);
  r.title = std::move(title);
  r.aliases = project::frontmatter_array_value(fm.entries, "aliases");
  r.summary = summary_of(fm.entries, fm.body);
  // An entry with nothing but front matter shows its whole text, so the excerpt is not blank.
  r.sourceExcerpt = excerpt_markdown(txt::trim(fm.body).empty() ? text : fm.body);
  return r;
}

Result<CanonProject> open_canon_project(std::string_view project_path) {
  VOZ_TRY(root, project::normalize_project_path(project_path));
  return CanonProject{std::move(root), txt::lossy_utf8(project_path)};
}

Result<std::vector<project::MarkdownFile>> canon_entry_files(const CanonProject& project,
                                                             const std::optional<std::string>& folder_type) {
  return read_codex_files(project.root, CodexFileFilter{true, folder_type});
}

// Only names, titles, file names and aliases count here; an entry that merely mentions the name in
// its body scores 0 and is not returned.
Result<CanonLookupResult> get_canon_entry(const CanonProject& project, std::string_view folder_type,
                                          std::string_view name) {
  VOZ_TRY(files, canon_entry_files(project, std::string(folder_type)));
  std::vector<Scored> scored;
  for (const auto& f : files) {
    CanonLookupResult r = canon_entry_candidate(project.text, f, folder_type);
    const std::uint64_t score = canon_lookup_score(name, r);
    if (score > 0) scored.push_back({score, std::move(r)});
  }
  if (scored.empty())
    return err("No " + project::codex_semantic_type(folder_type) + " entry found for \"" + std::string(name) +
               "\" in " + project.text);
  sort_scored(scored);
  return std::move(scored.front().record);
}

// Adds bonuses to the lookup score: 10 for each query word found in the record, 25 if all are
// found and 20 if the summary holds the whole query. An entry named "Storm Keep" whose summary
// says "storm keep" gets 100 + 20 + 25 + 20 = 165 for that query.
Result<records::CanonSearchResult> search_canon_entries(const CanonProject& project, std::string_view query,
                                                        const std::optional<std::string>& folder_type) {
  VOZ_TRY(files, canon_entry_files(project, folder_type));
  const std::string q = normalize_lookup_text(query);
  // The words point into q, so q must stay alive and unchanged while the tasks below run. A query
  // without words leaves the list empty and gives no results.
  const auto words = split_spaces(q);
  // every file is scored on its own, in parallel; the order comes from the sort below
  std::vector<Scored> all(words.empty() ? 0 : files.size());
  // Each task writes only its own slot and otherwise just reads shared data, so no lock is needed;
  // keep it so when adding to the body.
  core::parallel_for(all.size(), [&](std::size_t i) {
    const auto& f = files[i];
    const std::string type = project::codex_type_from_path(f.relative_path).value_or("concepts");
    CanonLookupResult r = canon_entry_candidate(project.text, f, type);
    std::string joined;
    joined.reserve(r.name.size() + r.path.size() + r.summary.size() + r.sourceExcerpt.size() + 64);
    for (std::string_view part : {std::string_view(r.name), r.title ? std::string_view(*r.title) : std::string_view(),
                                  std::string_view(r.entryType), std::string_view(r.path), std::string_view(r.summary),
                                  std::string_view(r.sourceExcerpt)}) {
      joined += part;
      joined.push_back(' ');
    }
    const std::string haystack = normalize_lookup_text(joined);
    std::uint64_t score = canon_lookup_score(query, r);
    bool every = true;
    for (std::string_view w : words) {
      if (contains(haystack, w))
        score += 10;
      else
        every = false;
    }
    if (every) score += 25;
    // q is not empty here, since a blank query starts no tasks; an empty q would be found in every
    // summary.
    if (contains(normalize_lookup_text(r.summary), q)) score += 20;
    all[i] = Scored{score, std::move(r)};
  });
  // Entries that score 0 are dropped before the limit applies, so fewer than kSearchLimit results
  // may come back.
  std::vector<Scored> scored;
  for (auto& s : all)
    if (s.score > 0) scored.push_back(std::move(s));
  sort_scored(scored);
  if (scored.size() > kSearchLimit) scored.resize(kSearchLimit);

  records::CanonSearchResult out;
  out.projectPath = project.text;
  out.query = std::string(query);
  if (folder_type) out.entryType = project::codex_semantic_type(*folder_type);
  for (auto& s : scored)
    out.results.push_back(
        {s.record.path, s.record.entryType, s.record.name, s.record.title, s.record.summary, s.score});
  return out;
}

}  // namespace voz::codex
