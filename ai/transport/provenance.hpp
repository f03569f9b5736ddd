// The book's AI provenance log .vozododer/ai/provenance.jsonl: one record per AI output kept
// for the author, whose id travels with the output.
#pragma once

#include <filesystem>
#include <string>

#include "records/json.hpp"
#include "records/result.hpp"

namespace voz::ai {

// "ai_<Unix milliseconds>_<n>": n counts the provenance ids of this process, so two records
// of one millisecond never share an id.
std::string new_ai_provenance_id();

// Sets `id` and `createdAt` in the record (a JSON object) and appends it; answers the id.
Result<std::string> append_ai_provenance(const std::filesystem::path& project_root, json::Value record);
// The same with an id taken beforehand from new_ai_provenance_id(), for a caller that must
// write the id elsewhere before the record is appended.
Result<std::string> append_ai_provenance_with_id(const std::filesystem::path& project_root, const std::string& id,
                                                 json::Value record);

}  // namespace voz::ai
