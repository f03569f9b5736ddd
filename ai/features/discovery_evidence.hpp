// Manuscript Intelligence: the three discovery kinds with their fixed texts, the
// manuscript-page evidence (the printable units' bodies, each cut to a budget) and the two
// messages of a discovery request. The item description and the cover features reuse the unit
// filter and the evidence text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project/book_files.hpp"
#include "records/result.hpp"

namespace voz::ai {

enum class DiscoveryKind { Character, Item, Location };

struct DiscoveryKindTexts {
  std::string_view singular;
  std::string_view plural;
  std::string_view request_mode;
  std::string_view cache_file;
  std::string_view guidance;
};
const DiscoveryKindTexts& discovery_kind_texts(DiscoveryKind kind);

// A manuscript unit that counts as book prose: its path, title, body (after the frontmatter)
// and unit type.
struct ManuscriptEvidenceUnit {
  std::string relative_path;
  std::string title;
  std::string body;
  std::string unit_type;
};

// The units of the book among `files` (sorted by path, as find_markdown_files gives them):
// manuscript folders only; no beat sheets, character or location compilations or
// preview-excluded files; `include_in_manuscript: true` and a printable unit type.
std::vector<ManuscriptEvidenceUnit> manuscript_evidence_units(const std::vector<project::MarkdownFile>& files);

// One evidence block: "path: ...", "title: ...", the text in a Markdown fence.
std::string manuscript_evidence_block(const ManuscriptEvidenceUnit& unit, std::string_view text);

// The unit's body without a generated heading, cut for the prompt.
std::string manuscript_evidence_text(const ManuscriptEvidenceUnit& unit, std::size_t max_chars);

struct ManuscriptEvidence {
  std::string text;
  std::uint64_t count = 0;  // qualifying units, before the cap and before blank ones are dropped
};

inline constexpr std::size_t kMaxEvidenceUnits = 40;

// The evidence of the book at `root` (the canonical book root); fails only when the walk does.
Result<ManuscriptEvidence> collect_manuscript_evidence_context_with_count(const std::filesystem::path& root);

std::string manuscript_discovery_system_message(DiscoveryKind kind);
// The user message; no evidence when the run continues an earlier response.
std::string manuscript_discovery_prompt(DiscoveryKind kind, const std::optional<std::string>& evidence,
                                        const std::vector<std::string>& known_codex_names);

// A project-relative path text (the fallback when the value is blank), refused when absolute or
// climbing out with "..". Touches no file.
Result<std::string> safe_project_relative_path(std::string_view value, std::string_view fallback);

// 64-bit FNV-1a of the bytes as 16 lower-case hexadecimal digits.
std::string source_selection_hash(std::string_view text);

}  // namespace voz::ai
