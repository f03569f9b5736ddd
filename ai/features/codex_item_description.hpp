// generate_codex_item_description: a short description of a codex item drawn only from the
// book's manuscript prose, through the managed gateway.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/command_table.hpp"
#include "records/requests/discovery.hpp"
#include "records/results/discovery.hpp"

namespace voz::ai {

struct ItemDescriptionContext {
  std::string contextSource;  // "manuscript prose", or "empty" with an empty context
  std::string context;
};

// The book's printable units as evidence blocks, each cut to 5000 characters, until the cut
// texts pass 48000 characters.
Result<ItemDescriptionContext> item_description_context(const std::filesystem::path& root);

// The model's text without fences, surrounding quotes, headings and line breaks, at most 100
// words.
std::string clean_generated_item_description(std::string_view text);

Result<records::GenerateCodexItemDescriptionResult> generate_codex_item_description(
    const core::AppHandle& app, const records::GenerateCodexItemDescriptionRequest& request);

}  // namespace voz::ai
