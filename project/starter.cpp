/*
 * Summarizes existing book folders for the library and builds the text of the files a new project
 * starts with. A library entry takes its title and cover from one reading of book.md; the cover
 * reference is parsed out of the text, then resolved on disk and accepted only inside the book
 * folder. The starter functions return paths with contents, put together from frontmatter and body
 * text, and leave the writing to the caller.
 */
#include "project/starter.hpp"

#include <algorithm>
#include <set>

#include "core/files.hpp"
#include "project/codex_types.hpp"
#include "project/frontmatter.hpp"
#include "project/unit_types.hpp"
#include "project/markdown.hpp"
#include "project/names.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"

namespace voz::project {

namespace fs = std::filesystem;

namespace {

// The first image target of the "#### Front Cover" section, or none.
std::optional<std::string> front_cover_target(std::string_view text) {
  constexpr std::string_view kHeading = "#### Front Cover";
  const std::size_t at = text.find(kHeading);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t start = at + kHeading.size();
  if (start < text.size() && text[start] == '\r') ++start;
  if (start < text.size() && text[start] == '\n') ++start;
  // Only another level-four heading ends the section; without one it runs to the end of the text.
  std::size_t end = text.find("\n#### ", start);
  std::string_view section =
      txt::trim(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
  std::size_t pos = 0;
  while (pos <= section.size()) {
    std::size_t nl = section.find('\n', pos);
    std::string_view line = section.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = txt::trim(line);
    // A wiki embed may carry a display part behind a bar: "![[cover.png|300]]" gives "cover.png".
    // The line must begin with the image once trimmed, so an image in the middle of a sentence is
    // passed over.
    if (line.starts_with("![[")) {
      const std::size_t close = line.find("]]", 3);
      // An embed that is opened but not closed ends the whole search; later lines are not tried.
      if (close == std::string_view::npos) return std::nullopt;
      std::string_view target = line.substr(3, close - 3);
      if (auto bar = target.find('|'); bar != std::string_view::npos) target = target.substr(0, bar);
      target = txt::trim(target);
      if (!target.empty()) return std::string(target);
    }
    // The Markdown form: "![Cover](art/front.png)" gives "art/front.png". An embed with an empty
    // target also gets here, finds no "](" in "![[]]", and the search moves on to the next line.
    if (line.starts_with("![")) {
      const std::size_t open = line.find("](");
      if (open != std::string_view::npos) {
        const std::size_t close = line.find(')', open + 2);
        if (close == std::string_view::npos) return std::nullopt;
        std::string_view target = txt::trim(line.substr(open + 2, close - open - 2));
        if (!target.empty()) return std::string(target);
      }
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return std::nullopt;
}

// Compares whole path components instead of text, so /books/one does not contain /books/one-two.
// It does not resolve links or ".." itself: both paths must be canonical already.
bool inside_folder(const fs::path& folder, const fs::path& path) {
  auto f = folder.begin();
  auto p = path.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

// Keys come out in the order given. Values are written as they stand, with no quoting or escaping,
// so a value must already be readable as plain frontmatter text.
std::string frontmatter_block(const std::vector<std::pair<std::string, std::vector<std::string>>>& keys) {
  std::string out = "---\n";
  for (const auto& [key, value] : keys) {
    // An empty scalar becomes a bare "rule:" with no space after the colon.
    if (value.size() == 1 && value[0] != "[]") {
      out += key + (value[0].empty() ? ":" : ": " + value[0]) + "\n";
    } else if (value.size() == 1) {
      out += key + ": []\n";
    } else {
      // Element 0 is only the marker of a list, so the items start at index 1.
      out += key + ":\n";
      for (std::size_t i = 1; i < value.size(); ++i) out += "  - " + value[i] + "\n";
    }
  }
  return out + "---\n\n";
}

// A scalar key is {value}; a list key is {"", items...}; an empty list {"[]"}.
using Keys = std::vector<std::pair<std::string, std::vector<std::string>>>;
// The leading empty string is what tells a one-item list from a scalar: list({"global"}) has two
// elements and is written as "categories:" followed by "  - global", where {"global"} would give
// "categories: global".
std::vector<std::string> list(std::initializer_list<std::string> items) {
  std::vector<std::string> v{""};
  v.insert(v.end(), items);
  return v;
}

// Builds the body as level-two headings with a blank line after each heading and paragraph.
std::string sections(const std::vector<std::pair<std::string, std::vector<std::string>>>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    out += "## " + parts[i].first + "\n";
    // The last part gets its heading and nothing else, which lets the text end in a single line
    // feed. Paragraphs given to that part would not be written, so it must be one without text.
    if (i + 1 == parts.size()) break;
    out += "\n";
    for (const auto& para : parts[i].second) out += para + "\n\n";
  }
  return out;
}

}  // namespace

// The presence of the marker file is the whole state; its content is not read. A file system error
// counts as not shelved because the error code form does not throw.
bool is_project_shelved(const fs::path& project_root) {
  std::error_code ec;
  return fs::is_regular_file(project_root / kShelfFile, ec);
}

Result<records::LibraryProject> library_book_project(const fs::path& book_folder) {
  records::LibraryProject p;
  VOZ_TRY(bytes, read_project_text(book_folder, book_folder / kBookFileName));
  // The same bytes serve the title here and the cover below, so both describe one state of
  // book.md.
  p.title = markdown_title_from_text(book_folder, kBookFileName, bytes, "Untitled Book");
  p.path = path_text(book_folder);
  p.kind = "book";
  p.coverImagePath = front_cover_image_path(book_folder, bytes);
  p.shelved = is_project_shelved(book_folder);
  return p;
}

std::optional<std::string> front_cover_image_path(const fs::path& book_folder, std::string_view book_markdown) {
  auto target = front_cover_target(book_markdown);
  if (!target) return std::nullopt;
  const std::string ref = clean_asset_ref(*target);
  // A web address, or a path that leaves the book, is not the book's own cover.
  if (ref.empty() || is_remote_asset_ref(ref) || !safe_relative_path(ref, "Cover image path")) return std::nullopt;
  std::error_code ec;
  // The folder is resolved too, because the test at the end compares it with the resolved file. If
  // the book were reached through a symbolic link, the unresolved folder would not match its own
  // files.
  const fs::path folder = fs::canonical(book_folder, ec);
  if (ec) return std::nullopt;
  const fs::path file = folder / ref;
  // This check follows symbolic links, so a link to a picture elsewhere passes it; the comparison
  // of canonical paths below is what turns that one down.
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  const fs::path canonical = fs::canonical(file, ec);
  if (ec || !inside_folder(folder, canonical)) return std::nullopt;
  return path_text(canonical);
}

// A series marker in any path decides at once. Otherwise the distinct "book-" names directly under
// a "books" segment are counted: books/book-one/a.md and books/book-two/b.md make a series, while
// two files below books/book-one make a book.
std::string detect_project_kind(const std::vector<MarkdownFile>& files) {
  std::set<std::string> books;
  for (const auto& f : files) {
    // Lowering the case first lets "Series.md" match, and makes Book-One and book-one count as one
    // book.
    const std::string l = txt::ascii_lower(f.relative_path);
    if (l == "series.md" || l.starts_with("series/") || l.starts_with("shared/")) return "series";
    std::string_view v = l;
    std::string_view prev;
    bool first = true;
    std::size_t start = 0;
    for (;;) {
      const std::size_t slash = v.find('/', start);
      std::string_view seg = v.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
      if (!first && prev == "books" && seg.starts_with("book-")) {
        // The set must own its strings: seg is a view into l, which is gone after this pass of the
        // loop.
        books.emplace(seg);
        break;
      }
      prev = seg;
      first = false;
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
  }
  if (books.size() >= 2) return "series";
  // Only an empty list is "unknown"; files with no recognizable layout still count as a book.
  return files.empty() ? "unknown" : "book";
}

// Both files are fixed text with created_at, updated_at and the rule key left blank; the rule
// itself stands in the body.
std::vector<StarterFile> starter_style_files() {
  Keys guide = {
      {"id", {"style.series-style-guide"}},
      {"type", {"style"}},
      {"name", {"Series Style Guide"}},
      {"aliases", list({"style guide"})},
      {"short_description", {"Global prose and tone guidance for this book or series."}},
      {"categories", list({"global"})},
      {"tags", list({"style", "prose"})},
      {"global", {"true"}},
      {"created_at", {""}},
      {"updated_at", {""}},
      {"scope", {"series"}},
      {"severity", {"normal"}},
      {"rule", {""}},
      {"examples", {"[]"}},
      {"anti_examples", {"[]"}},
      {"applies_to", {""}},
      {"rationale", {""}},
      {"related_entries", {"[]"}},
      {"ai_context", {"Use this entry as high-level style guidance when generating or revising prose."}},
      {"do_not_contradict", {"[]"}},
  };
  Keys dialogue = {
      {"id", {"style.dialogue-rules"}},
      {"type", {"style"}},
      {"name", {"Dialogue Rules"}},
      {"aliases", list({"dialogue style"})},
      {"short_description", {"Rules for spoken dialogue, internal thoughts, and nonverbal text."}},
      {"categories", list({"global"})},
      {"tags", list({"dialogue", "formatting"})},
      {"global", {"true"}},
      {"created_at", {""}},
      {"updated_at", {""}},
      {"scope", {"series"}},
      {"severity", {"high"}},
      {"rule", {""}},
      {"examples", {"[]"}},
      {"anti_examples", {"[]"}},
      {"applies_to", {""}},
      {"rationale", {""}},
      {"related_entries", {"[]"}},
      {"ai_context", {"Apply these formatting rules when generating or revising manuscript prose."}},
      {"do_not_contradict",
       list({"Do not use quotation marks for internal thoughts unless the thought is spoken aloud."})},
  };
  // "Do Not Contradict" can stay last in both bodies because it has no paragraphs, which
  // sections() would leave out for the final part. The dialogue entry keeps its text for that
  // heading in the do_not_contradict list of the frontmatter.
  const std::string guide_body = sections({
      {"Rule",
       {"Write in the author's intended voice. Keep prose clear, direct, and readable. Avoid over-polished or "
        "generic AI-sounding language."}},
      {"Examples", {}},
      {"Anti-Examples", {}},
      {"Notes", {}},
      {"AI Context", {"Use this entry as high-level style guidance when generating or revising prose."}},
      {"Do Not Contradict", {}},
  });
  const std::string dialogue_body = sections({
      {"Rule",
       {"Spoken dialogue uses straight double quotation marks.",
        "Internal thoughts use italics without quotation marks.",
        "Written messages, signs, and excerpts should be formatted consistently with the project's style guide.",
        "If ambiguity arises, add a clear dialogue tag or surrounding action beat."}},
      {"Examples",
       {"\"Mara, you're late.\"", "*She was already running out of time.*",
        "The note read: Meet me at the west gate."}},
      {"Anti-Examples", {"Do not use quotation marks for internal thoughts unless the thought is spoken aloud."}},
      {"Notes", {}},
      {"AI Context", {"Apply these formatting rules when generating or revising manuscript prose."}},
      {"Do Not Contradict", {}},
  });
  return {
      {"codex/style/series-style-guide.md", frontmatter_block(guide) + guide_body},
      {"codex/style/dialogue-rules.md", frontmatter_block(dialogue) + dialogue_body},
  };
}

// YAML nests by indentation, so the spaces inside these strings are part of the structure and must
// survive any edit.
std::vector<StarterFile> starter_story_order_files() {
  return {{"story.yml",
           "schema_version: 1\n"
           "manuscript_order: []\n"
           "chat_entrypoints:\n"
           "  primary: character-dossier\n"
           "  secondary:\n"
           "    - manuscript-unit\n"
           "    - timeline-position\n"
           "sources:\n"
           "  characters:\n"
           "    - codex/characters\n"
           "    - characters\n"
           "  manuscript:\n"
           "    - manuscript\n"
           "    - books\n"
           "    - scenes\n"}};
}

StarterFile starter_manuscript_file(std::string_view relative_path, std::string_view unit_type, std::string_view title,
                                    std::int64_t order, bool heading) {
  // The title goes into one frontmatter line and one heading line; a line break inside it would
  // split either.
  const std::string one_line = single_line(title);
  const std::string_view trimmed = txt::trim(one_line);
  std::string escaped;
  // The title is written between double quotes, so quotes inside it get a backslash: The "Red"
  // Door becomes "The \"Red\" Door".
  for (char c : one_line) {
    if (c == '"')
      escaped += "\\\"";
    else
      escaped.push_back(c);
  }
  const std::string unit = single_line(unit_type);
  std::string content =
      "---\nid: " + new_document_id("manuscript") + "\ntype: manuscript_unit\nunit_type: " + unit + "\n";
  // A blank title leaves the key out altogether, and the heading below with it.
  if (!trimmed.empty()) content += "title: \"" + escaped + "\"\n";
  content += "order: " + std::to_string(order) + "\n";
  // Acts and parts are printable but get no include key, the same exception that
  // should_repair_missing_include_in_manuscript makes. Notes and unknown types get none because
  // they are not printable.
  if (is_printable_manuscript_unit_type(unit) && unit != "act" && unit != "part")
    content += "include_in_manuscript: true\n";
  content += "---\n";
  if (heading && !trimmed.empty())
    content += "\n# " + std::string(trimmed) + "\n\n";
  else
    content += "\n";
  return {std::string(relative_path), std::move(content)};
}

std::vector<std::string> codex_folder_list() {
  // The parent stands first, so folders can be created in list order.
  std::vector<std::string> out{"codex"};
  for (auto t : kCodexFolderTypes) out.push_back("codex/" + std::string(t));
  return out;
}

}  // namespace voz::project
