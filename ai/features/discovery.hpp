// The Manuscript Intelligence commands: a discovery run of characters, items or locations
// through the managed gateway (stored in the kind's cache file), the stored result of a kind,
// and the manuscript-page evidence itself.
#pragma once

#include <string>

#include "ai/features/discovery_candidates.hpp"
#include "core/command_table.hpp"
#include "records/requests/discovery.hpp"
#include "records/results/discovery.hpp"

namespace voz::ai {

Result<DiscoveryResult> generate_manuscript_discovery_candidates(
    const core::AppHandle& app, const records::GenerateManuscriptCharacterCandidatesRequest& request,
    DiscoveryKind kind);

Result<DiscoveryResult> load_manuscript_discovery_candidates(const std::string& project_path, DiscoveryKind kind);

Result<records::ManuscriptIntelligenceContextResult> get_manuscript_intelligence_context(
    const std::string& project_path);


}  // namespace voz::ai
