// Manuscript Intelligence results: the model's reply read into the result record, the
// normalisation of a fresh or stored result, and the per-kind cache files in
// .vozododer/manuscript-intelligence/.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ai/features/discovery_evidence.hpp"
#include "core/unique_fd.hpp"
#include "records/result.hpp"
#include "records/results/discovery.hpp"

namespace voz::ai {

using DiscoveryResult = records::GenerateManuscriptCharacterCandidatesResult;

// The JSON inside a reply: fenced (```json or bare ```), whole, or the outermost braces.
Result<DiscoveryResult> parse_manuscript_character_candidates_json(std::string_view reply);

// Trims, clamps and maps the result onto the kind's vocabularies; fills default summaries.
// A fresh result takes the current time and loses any ids; a stored one keeps them trimmed.
DiscoveryResult normalize_manuscript_character_candidates_result(DiscoveryResult result, bool set_evidence_count,
                                                                 std::uint64_t evidence_count, bool fresh,
                                                                 DiscoveryKind kind);
std::string normalize_manuscript_candidate_kind(std::string_view kind_text, DiscoveryKind kind);
std::vector<std::string> normalize_character_candidate_coverage(const std::vector<std::string>& tags);
// Trimmed, blank and repeated texts dropped, first-seen order.
std::vector<std::string> clean_string_vec(const std::vector<std::string>& texts);

std::filesystem::path manuscript_discovery_candidates_cache_path(const std::filesystem::path& root, DiscoveryKind kind);
// The cache file's text: the result pretty-printed and one line break.
std::string manuscript_discovery_cache_text(const DiscoveryResult& result);
// Replaces the kind's cache file whole (temporary file and rename), held inside the book.
Status write_manuscript_discovery_candidates_cache(const std::filesystem::path& root, DiscoveryKind kind,
                                                   const DiscoveryResult& result);
// The stored result, normalised as stored; the empty result when nothing is stored.
Result<DiscoveryResult> read_manuscript_discovery_candidates_cache(const std::filesystem::path& root,
                                                                   DiscoveryKind kind);

// A cache file written in two steps, so that a run can record its provenance between them and
// still leave nothing behind when either step fails: prepare() checks the target and writes the
// text to a temporary file beside it, held locked until commit() renames it over the target.
// A prepared file that is not committed is removed when the object goes.
class StagedCacheFile {
 public:
  StagedCacheFile() = default;
  StagedCacheFile(const StagedCacheFile&) = delete;
  StagedCacheFile& operator=(const StagedCacheFile&) = delete;
  ~StagedCacheFile();

  Status prepare(const std::filesystem::path& root, const std::filesystem::path& target, std::string_view text);
  Status commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path temp_;
  core::UniqueFd fd_;  // the temporary file, open (and so locked) until the commit
};

}  // namespace voz::ai
