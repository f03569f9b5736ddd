#include "project/documents/documents.hpp"

#include <array>
#include <cerrno>
#include <ctime>
#include <filesystem>

#include "core/files.hpp"
#include "project/digest.hpp"
#include "project/book_files.hpp"
#include "project/frontmatter.hpp"
#include "project/lock.hpp"
#include "project/chapter_titles.hpp"
#include "project/manuscript/chapters.hpp"
#include "project/manuscript/new_files.hpp"
#include "project/unit_types.hpp"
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
  doc.revision = document_revision(bytes);
  doc.markdown = std::move(bytes);
  return doc;
}

// Refuses, with the texts the interface recognises, when the file at `file` no longer holds the
// bytes `base` names. A folder or a special file in its place fails with its own text, as the
// write would. A file grown past what a book's text file may be is never read whole: no revision
// the interface holds can name it.
Status check_unchanged(const fs::path& file, std::string_view rel, std::string_view base) {
  const std::string changed = std::string(kChangedOnDiskText) + std::string(rel);
  std::error_code ec;
  if (fs::status(file, ec).type() == fs::file_type::not_found) return err(std::string(kGoneFromDiskText) + std::string(rel));
  std::string bytes;
  if (Status read = core::read_file_into(file, bytes, nullptr, kMaxTextFileBytes); !read) {
    const auto size = fs::file_size(file, ec);
    if (!ec && size > kMaxTextFileBytes) return err(changed);
    return read;
  }
  if (document_revision(bytes) != base) return err(changed);
  return ok_status();
}

// "chapter-1.md" -> "chapter-1.conflict-<stamp>.md"; the mark goes before the first dot of the
// name (after a leading one), so "x.beat-sheet.md" stays a beat sheet and "x.notes.md" notes.
std::string conflict_copy_path(std::string_view rel, std::string_view stamp, int n) {
  const std::size_t slash = rel.rfind('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  std::size_t dot = rel.find('.', start + 1);
  if (dot == std::string_view::npos) dot = rel.size();
  std::string mark = ".conflict-" + std::string(stamp);
  if (n > 1) mark += "-" + std::to_string(n);
  return std::string(rel.substr(0, dot)) + mark + std::string(rel.substr(dot));
}

// The local date and time as 2025-03-04-140506.
std::string conflict_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d-%H%M%S", &local);
  return text;
}

}  // namespace

std::string document_revision(std::string_view bytes) { return hex_sha256(bytes); }

Result<DocumentTarget> document_target(std::string_view project_path, std::string_view relative_path) {
  DocumentTarget t;
  t.rel = relative_path_text(relative_path);
  VOZ_CHECK(safe_relative_path(t.rel, kDocumentLabel));
  VOZ_TRY(project_root, normalize_project_path(project_path));
  t.root = project_root;
  const std::string key = txt::ascii_lower(t.rel);
  for (auto prefix : kBookRootPrefixes) {
    if (key.substr(0, prefix.size()) == prefix) {
      VOZ_TRY(book_root, normalize_book_project_path(project_path));
      t.root = book_root;
      break;
    }
  }
  if (!is_markdown(t.rel)) return err("Not a Markdown file: " + std::string(relative_path));
  VOZ_TRY(file, project_file_path(t.root, t.rel, kDocumentLabel));
  t.file = std::move(file);
  return t;
}

Result<records::MarkdownDocument> read_markdown_document(std::string_view project_path,
                                                         std::string_view relative_path) {
  VOZ_TRY(root, normalize_project_path(project_path));
  return read_document_at(root, relative_path, false);
}

Result<records::MarkdownDocument> save_markdown_document(const records::SaveMarkdownDocumentRequest& request) {
  VOZ_TRY(t, document_target(request.projectPath, request.relativePath));
  // a text no file of the book may hold is never written (it could not be read back)
  if (request.markdown.size() > kMaxTextFileBytes)
    return err(core::file_too_large_text(request.markdown.size(), kMaxTextFileBytes));
  VOZ_TRY(lock, lock_project(t.root));
  // compared under the lock, so that no other save comes between the look and the write
  if (request.baseRevision) VOZ_CHECK(check_unchanged(t.file, t.rel, *request.baseRevision));
  VOZ_CHECK(create_project_dir_all(t.root, t.file.parent_path()));
  // a symbolic link (held inside the project by the guard) is written through to its file
  VOZ_CHECK(write_project_file(t.root, t.file, request.markdown));
  if (t.rel == kBookFileName) VOZ_CHECK(sync_book_settings_json_from_markdown(t.root, request.markdown));
  VOZ_TRY(doc, read_document_at(t.root, t.rel, true));
  // the revision of what was written: a change made since the write shows at the next save
  doc.revision = document_revision(request.markdown);
  return doc;
}

Result<records::MarkdownDocument> save_markdown_conflict_copy(const records::SaveMarkdownConflictCopyRequest& request) {
  VOZ_TRY(t, document_target(request.projectPath, request.relativePath));
  VOZ_TRY(lock, lock_project(t.root));
  // the document's folder may have gone with it: the copy is kept where the author looks for it
  VOZ_CHECK(create_project_dir_all(t.root, t.file.parent_path()));
  const std::string stamp = conflict_stamp();
  const std::string taken = core::os_error_text(EEXIST);
  for (int n = 1; n <= 1000; ++n) {
    const std::string copy_rel = conflict_copy_path(t.rel, stamp, n);
    VOZ_TRY(copy, project_file_path(t.root, copy_rel, kDocumentLabel));
    if (entry_exists(copy)) continue;
    Status written = write_new_file(copy, request.markdown);
    if (!written && written.error() == taken) continue;
    VOZ_CHECK(std::move(written));
    VOZ_TRY(doc, read_document_at(t.root, copy_rel, true));
    doc.revision = document_revision(request.markdown);
    return doc;
  }
  return err("No free name for a copy of " + t.rel);
}

}  // namespace voz::project
