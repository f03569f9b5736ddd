/*
 * Opens what a row of a section tree points at, and finds the document that stands for a section.
 * A row without a pdf extension is read as Markdown, while a pdf is only checked and answered as a
 * record with no text. The section lookup tries a fixed list of paths under the project folder and
 * reads the first that is a regular file.
 */
#include "project/documents/tree_entries.hpp"

#include <filesystem>
#include <utility>

#include "project/book_files.hpp"
#include "project/documents/documents.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"

namespace voz::project {

namespace fs = std::filesystem;

std::vector<std::string_view> section_document_candidates(std::string_view section) {
  // Built once, on the first call. The order within a list is the priority: for "Overview",
  // book.md is tried only when overview.md is no regular file.
  static const std::pair<std::string_view, std::vector<std::string_view>> kCandidates[] = {
      {"Overview", {"overview.md", "book.md", "README.md"}},
      {"Manuscript",
       {"manuscript/overview.md", "manuscript/chapter-1.md", "books/book-1/book-1-arc.md",
        "books/book-1/book-1-prose-compilation.md"}},
      {"Characters", {"codex/characters/overview.md", "characters/characters-compilation.md"}},
      {"Locations", {"codex/locations/overview.md", "locations/locations-compilation.md"}},
      {"Organizations", {"codex/organizations/overview.md"}},
      {"Items", {"codex/items/overview.md"}},
      {"Concepts", {"codex/concepts/overview.md", "concepts/overview.md", "terms-to-remember.md"}},
      {"Events", {"codex/events/overview.md", "timeline/book-timeline.md"}},
      {"Style", {"codex/style/series-style-guide.md", "STYLE.md", "my-writing-style.md"}},
      {"Notes", {"notes/overview.md"}},
      {"Sources", {"sources/overview.md"}},
      {"Visuals", {"visuals/overview.md"}},
      {"Reports", {"reports/overview.md"}},
      {"Coaching", {"coaching/overview.md"}},
      {"Publishing", {"publishing/overview.md", "ai-disclaimer.md"}},
  };
  for (const auto& [name, list] : kCandidates)
    if (name == section) return list;
  // The match is exact, so "overview" finds nothing; find_section_document then answers none, not
  // an error.
  return {};
}

namespace {

// The text after the last "." of the last component (".pdf" has the extension "pdf" here).
std::string last_dot_extension(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Searched in the last component only: "exports/v1.2/book" has no extension, although its folder
  // has a dot.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return std::string(name.substr(dot + 1));
}

}  // namespace

Result<records::MarkdownDocument> read_tree_entry(std::string_view project_path, std::string_view relative_path) {
  // Lower-cased first, so "Book.PDF" takes the export branch too.
  if (txt::ascii_lower(last_dot_extension(relative_path)) != "pdf")
    return read_markdown_document(project_path, relative_path);
  VOZ_TRY(root, normalize_project_path(project_path));
  VOZ_TRY(file, project_file_path(root, relative_path, "Export path"));
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return err("Export file not found: " + std::string(relative_path));
  const std::string rel = relative_path_text(relative_path);
  // Tested on the text with "/" separators, and case-sensitively: "Exports/a.pdf" is refused.
  if (rel.substr(0, 8) != "exports/") return err("Export path must stay inside the exports folder.");
  records::MarkdownDocument doc;
  doc.projectPath = path_text(root);
  doc.relativePath = rel;
  const std::string name = fs::path(rel).filename().native();
  // A name that is not valid UTF-8 leaves the title unset, and the record is still answered.
  if (txt::is_valid_utf8(name)) doc.title = name;
  return doc;
}

Result<std::optional<records::MarkdownDocument>> find_section_document(std::string_view project_path,
                                                                       std::string_view section) {
  VOZ_TRY(root, normalize_project_path(project_path));
  for (auto candidate : section_document_candidates(section)) {
    std::error_code ec;
    if (!fs::is_regular_file(root / candidate, ec)) continue;
    // A candidate that exists but fails to read ends the search with its error; later ones are not
    // tried.
    VOZ_TRY(doc, read_markdown_document(path_text(root), candidate));
    return std::optional<records::MarkdownDocument>(std::move(doc));
  }
  return std::optional<records::MarkdownDocument>();
}

}  // namespace voz::project
