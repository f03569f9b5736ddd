// Semantic versions (major.minor.patch, optional pre-release and build parts) and their order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/result.hpp"

namespace voz::shell {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // dot-separated pre-release identifiers
  std::string build;             // ignored when ordering
};

Result<SemVer> parse_semver(std::string_view text);

// <0, 0 or >0 by precedence: build metadata is ignored, a pre-release sorts before its release,
// numeric identifiers compare as numbers and before alphanumeric ones.
int compare_semver(const SemVer& a, const SemVer& b);

// Compares two version texts; an error names the text that is not a version.
Result<int> compare_versions(std::string_view a, std::string_view b);

}  // namespace voz::shell
