// Repairs of what the health check finds: the picked issues of a fresh check are repaired
// when safe or confirmed, and the answer carries a new report.
#pragma once

#include <string>
#include <string_view>

#include "records/requests/library.hpp"
#include "records/result.hpp"
#include "records/results/library.hpp"

namespace voz::library {

Result<records::RepairProjectIssuesResult> repair_project_issues(const records::RepairProjectIssuesRequest& request);

// Sets `key: value` in the front matter (a block is created when there is none) and keeps the
// text's line endings: a file written with CR LF stays CR LF.
std::string patch_frontmatter_keeping_line_endings(std::string_view text, std::string_view key, std::string_view value,
                                                   bool create_block);

}  // namespace voz::library
