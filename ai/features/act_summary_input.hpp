// What an act summary is drafted from: the act's title and its included chapters in
// manuscript order, each as a numbered block.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/requests/ai_chat.hpp"
#include "records/result.hpp"
#include "records/results/ai_chat.hpp"

namespace voz::ai {

struct ActSummaryChapter {
  // Empty when the chapter has no index; it then compares after indexed files of the same folder.
  std::optional<std::int64_t> order_index;
  std::string relative_path;
  // Falls back to relative_path when no title is found.
  std::string title;
  // Stored untrimmed; the trimming happens when it is copied into chapter_context.
  std::string body;
};

struct ActSummaryInputContext {
  std::string act_path;
  std::string act_title;
  // The numbered blocks as one text, in the same order as chapters.
  std::string chapter_context;
  std::vector<ActSummaryChapter> chapters;
};

bool is_act_summary_included_manuscript_file(std::string_view relative_path);
// Gives an error, not an empty list, when no chapter qualifies.
Result<std::vector<ActSummaryChapter>> required_act_summary_child_chapters(const std::filesystem::path& project_root,
                                                                           std::string_view act_path);
// The path is relative to the project root and must name a manuscript Markdown file of type act.
Result<ActSummaryInputContext> build_act_summary_input_context(const std::filesystem::path& project_root,
                                                               std::string_view act_path);

Result<records::BuildActSummaryInputResult> build_act_summary_input_for_manuscript_unit(
    const records::BuildActSummaryInputRequest& request);

}  // namespace voz::ai
