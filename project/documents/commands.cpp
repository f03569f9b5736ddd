/*
 * Registers the document commands under the names by which they are called and ties each to the
 * function that does the work. The descriptors after a handler stand in the order of its
 * parameters, so the two must be changed together. Handlers hold no state; failures come back
 * through their Result.
 */
#include "project/documents/commands.hpp"

#include "project/documents/document_watch.hpp"
#include "project/documents/documents.hpp"
#include "project/documents/tree_entries.hpp"

namespace voz::project {

void register_document_commands(core::CommandTable& table) {
  using core::Mode;
  using core::RequestArg;
  using core::TextArg;

  core::add_command(
      table, "read_markdown_document", Mode::Sync,
      [](const std::string& project_path, const std::string& relative_path) {
        return read_markdown_document(project_path, relative_path);
      },
      TextArg{"projectPath"}, TextArg{"relativePath"});

  core::add_command(
      table, "save_markdown_document", Mode::Sync,
      [](const records::SaveMarkdownDocumentRequest& request) -> Result<records::MarkdownDocumentResult> {
        // A failed save returns here with its error; only a document that was saved reaches the
        // result record.
        VOZ_TRY(doc, save_markdown_document(request));
        return records::MarkdownDocumentResult{std::move(doc)};
      },
      RequestArg<records::SaveMarkdownDocumentRequest>{});

  core::add_command(
      table, "save_markdown_conflict_copy", Mode::Sync,
      [](const records::SaveMarkdownConflictCopyRequest& request) -> Result<records::MarkdownDocumentResult> {
        // The record carries the path of the copy, not of the original, so the caller learns which
        // name was free.
        VOZ_TRY(doc, save_markdown_conflict_copy(request));
        return records::MarkdownDocumentResult{std::move(doc)};
      },
      RequestArg<records::SaveMarkdownConflictCopyRequest>{});

  // A request without a relativePath stops the present watch instead of starting one.
  core::add_command(
      table, "watch_markdown_document", Mode::Sync,
      [](const records::WatchMarkdownDocumentRequest& request, const core::AppHandle& app) -> Result<rec::Null> {
        // The watch yields only a status, so success is answered with an explicit null.
        VOZ_CHECK(watch_markdown_document(request, app));
        return rec::Null{};
      },
      RequestArg<records::WatchMarkdownDocumentRequest>{}, core::AppArg{});

  core::add_command(
      table, "read_tree_entry", Mode::Sync,
      [](const std::string& project_path, const std::string& relative_path) {
        return read_tree_entry(project_path, relative_path);
      },
      TextArg{"projectPath"}, TextArg{"relativePath"});

  core::add_command(
      table, "find_section_document", Mode::Sync,
      [](const std::string& project_path, const std::string& section) {
        return find_section_document(project_path, section);
      },
      TextArg{"projectPath"}, TextArg{"section"});
}

}  // namespace voz::project
