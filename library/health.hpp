// The health check of a book folder: what is wrong with it as it stands on disk, each finding
// naming the repair that can fix it and how safe that repair is. The check only reads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "project/frontmatter.hpp"
#include "records/json.hpp"
#include "records/result.hpp"
#include "records/results/library.hpp"

namespace voz::library {

using records::ProjectHealthIssue;
using records::ProjectHealthReport;

// One finding; its id ("health-" + code slug + "-" + FNV-1a of code:path:documentId) is the
// same on every run for the same finding.
ProjectHealthIssue health_issue(std::string severity, std::string category, std::string code, std::string message,
                                std::optional<std::string> path, std::optional<std::string> document_id,
                                std::string repair_safety, std::optional<std::string> repair_action,
                                json::Value details = nullptr);

// The text with every CR LF turned into LF.
std::string without_cr_lf(std::string_view text);
// The front-matter entries of a text, read the same whether its lines end in LF or CR LF.
project::FrontmatterEntries frontmatter_entries(std::string_view text);

Result<ProjectHealthReport> run_project_health_check(std::string_view project_path);

}  // namespace voz::library
