// The advisor's manuscript reading: one reference in the author's words ("current",
// "selection", "Chapter 3", a chapter title or a relative path) resolved to the text it names,
// the two manuscript tools built on it, and the shared cut for long prompt texts.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "records/json.hpp"
#include "records/requests/ai.hpp"
#include "records/result.hpp"

namespace voz::ai {

// A context object {content, kind, path, ref, title, wordCount}, or the reason the reference
// names nothing readable. Files are read only inside the project (links included) and only
// when they are regular files in a manuscript folder.
Result<json::Value> manuscript_context_for_ref(const std::filesystem::path& project_root,
                                               const records::GenerateAIResponseRequest& request, std::string_view ref);

// get_manuscript_context: `refs`, else `ref`, else "current"; never fails.
json::Value manuscript_context_tool(const std::filesystem::path& project_root,
                                    const records::GenerateAIResponseRequest& request, std::string_view arguments);
// get_book: every included unit of the book in book order, whole.
Result<json::Value> book_tool(const std::filesystem::path& project_root);

// The first `max_chars` characters and "\n[truncated]" when longer; else the text trimmed.
std::string truncate_for_ai_context(std::string_view text, std::size_t max_chars);

}  // namespace voz::ai
