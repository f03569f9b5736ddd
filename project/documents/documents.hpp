// Reading and saving documents.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "records/requests/project.hpp"
#include "records/result.hpp"
#include "records/results/project.hpp"

namespace voz::project {

// A save with a base revision is refused with one of these texts, followed by the document's
// relative path, when the file no longer holds what the revision names: it changed (or can no
// longer be read as text), or nothing is there any more.
inline constexpr std::string_view kChangedOnDiskText = "Changed on disk since it was last read: ";
inline constexpr std::string_view kGoneFromDiskText = "No longer on disk: ";

// The revision of a file that holds `bytes`: their SHA-256 digest in hex.
std::string document_revision(std::string_view bytes);

// Where a document the interface names is written.
struct DocumentTarget {
  std::string rel;             // the relative path, backslashes turned into "/"
  std::filesystem::path root;  // the book root for codex-like documents (paths starting with
                               // "codex/", "characters/", ...), else the normalised project folder
  std::filesystem::path file;  // the document, held inside `root` by the path guard
};
// The checks of the document commands, in their order: the relative path, the project folder,
// the Markdown name, the path guard.
Result<DocumentTarget> document_target(std::string_view project_path, std::string_view relative_path);

Result<records::MarkdownDocument> read_markdown_document(std::string_view project_path, std::string_view relative_path);
Result<records::MarkdownDocument> save_markdown_document(const records::SaveMarkdownDocumentRequest& request);

// Keeps text that could not be saved to its document, because the file changed on disk, in a
// new file beside it: the document's name with ".conflict-" and the local date and time put in
// before its first dot ("chapter-1.conflict-2025-03-04-140506.md"; "-2", "-3", ... after the
// time when that name is taken). Nothing is ever replaced. Answers the new document.
Result<records::MarkdownDocument> save_markdown_conflict_copy(const records::SaveMarkdownConflictCopyRequest& request);

}  // namespace voz::project
