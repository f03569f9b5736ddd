#include "project/documents.hpp"

#include <array>
#include <filesystem>

#include "core/files.hpp"
#include "project/book_files.hpp"
#include "project/frontmatter.hpp"
#include "project/lock.hpp"
#include "project/manuscript/chapters.hpp"
#include "project/manuscript/units.hpp"
#include "project/markdown.hpp"
#include "project/paths.hpp"
#include "project/settings.hpp"
#include "core/text_util.hpp"

namespace voz::project {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDocumentLabel = "Document path";

// Documents under these folders belong to the book, wherever inside it the interface is.
constexpr std::array<std::string_view, 9> kBookRootPrefixes = {
    "codex/", "characters/", "people/", "locations/", "organizations/", "items/", "concepts/", "events/", "style/"};

// The display title when the chapter numbering cannot walk the project: the chapter title
// without its number.
std::string unnumbered_title(std::string_view relative_path, std::string_view text) {
  if (auto heading = manuscript_chapter_heading(relative_path, text))
    return derived_chapter_display_title(*heading, std::nullopt);
  return title_from_markdown(relative_path, text).value_or("");
}

// Reads a document of the canonical project folder `root`. `as_received` is the path the
// answer carries; `tolerate_title_failure` keeps a walk failure elsewhere in the project
// from failing the read.
Result<records::MarkdownDocument> read_document_at(const fs::path& root, std::string_view as_received,
                                                   bool tolerate_title_failure) {
  VOZ_TRY(file, project_file_path(root, as_received, kDocumentLabel));
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return err("Markdown file not found: " + std::string(as_received));
  if (!is_markdown(as_received)) return err("Not a Markdown file: " + std::string(as_received));
  VOZ_TRY(bytes, read_project_text(root, file));
  const std::string rel = relative_path_text(as_received);
  auto title = markdown_document_display_title(root, rel, bytes);
  std::string shown;
  if (title) {
    shown = std::move(title).value();
  } else if (tolerate_title_failure) {
    shown = unnumbered_title(rel, bytes);
  } else {
    return err(title.error());
  }
  records::MarkdownDocument doc;
  doc.projectPath = path_text(root);
  doc.relativePath = std::string(as_received);
  doc.title = std::move(shown);
  doc.markdown = std::move(bytes);
  return doc;
}

}  // namespace

Result<records::MarkdownDocument> read_markdown_document(std::string_view project_path,
                                                         std::string_view relative_path) {
  VOZ_TRY(root, normalize_project_path(project_path));
  return read_document_at(root, relative_path, false);
}

Result<records::MarkdownDocument> save_markdown_document(const records::SaveMarkdownDocumentRequest& request) {
  const std::string rel = relative_path_text(request.relativePath);
  VOZ_CHECK(safe_relative_path(rel, kDocumentLabel));
  VOZ_TRY(project_root, normalize_project_path(request.projectPath));
  fs::path folder = project_root;
  const std::string key = txt::ascii_lower(rel);
  for (auto prefix : kBookRootPrefixes) {
    if (key.substr(0, prefix.size()) == prefix) {
      VOZ_TRY(book_root, normalize_book_project_path(request.projectPath));
      folder = book_root;
      break;
    }
  }
  if (!is_markdown(rel)) return err("Not a Markdown file: " + request.relativePath);
  // a text no file of the book may hold is never written (it could not be read back)
  if (request.markdown.size() > kMaxTextFileBytes)
    return err(core::file_too_large_text(request.markdown.size(), kMaxTextFileBytes));
  VOZ_TRY(target, project_file_path(folder, rel, kDocumentLabel));
  VOZ_TRY(lock, lock_project(folder));
  VOZ_CHECK(create_project_dir_all(folder, target.parent_path()));
  // a symbolic link (held inside the project by the guard) is written through to its file
  VOZ_CHECK(write_project_file(folder, target, request.markdown));
  if (rel == kBookFileName) VOZ_CHECK(sync_book_settings_json_from_markdown(folder, request.markdown));
  return read_document_at(folder, rel, true);
}

}  // namespace voz::project
