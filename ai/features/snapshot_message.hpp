// generate_book_snapshot_message: a suggested message for the book's next snapshot, written by
// the model from the summary of what changed since the last one. Asking sets up the book's
// snapshot history when it has none; no snapshot is taken.
#pragma once

#include "core/command_table.hpp"
#include "records/requests/ai_chat.hpp"
#include "records/results/ai_chat.hpp"

namespace voz::ai {

inline constexpr std::string_view kSnapshotMessageSystemPrompt =
    "Write one concise Git commit message for a writer-facing book snapshot. Use plain language, no Markdown, no "
    "quotation marks, and no technical Git jargon in the final message.";
inline constexpr std::string_view kSnapshotMessageUserIntro =
    "Create a commit message from this privacy-conscious change summary. Do not infer plot details that are not "
    "present.";

Result<records::GenerateBookSnapshotMessageResult> generate_book_snapshot_message(
    const core::AppHandle& app, const records::GenerateBookSnapshotMessageRequest& request);

}  // namespace voz::ai
