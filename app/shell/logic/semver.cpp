/*
 * Parses semantic versions strictly and orders them by precedence. parse_semver cuts the text from
 * the right, first the build part, then the pre-release part, and reads the remaining three
 * numbers. compare_semver relies on the checks made there, above all on numeric identifiers
 * without leading zeros.
 */
#include "app/shell/logic/semver.hpp"

#include <algorithm>
#include <charconv>

namespace voz::shell {

namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ident_chars(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Accepts "0" but not "01" or an empty text; a number too large for 64 bits fails instead of
// wrapping.
bool parse_number(std::string_view s, std::uint64_t& out) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// Keeps empty parts, so "1..2" gives three and the callers can reject the empty one. The parts are
// views into s.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  auto invalid = [&] { return err("Invalid version: " + std::string(text)); };
  SemVer v;
  std::string_view core = text;
  // The build part goes first because it may contain "-": in "1.0.0+a-b" that dash starts no
  // pre-release.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    std::string_view build = core.substr(plus + 1);
    for (auto id : split(build, '.'))
      if (!ident_chars(id)) return invalid();
    v.build = std::string(build);
    core = core.substr(0, plus);
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    for (auto id : split(core.substr(dash + 1), '.')) {
      if (!ident_chars(id)) return invalid();
      if (all_digits(id) && id.size() > 1 && id[0] == '0') return invalid();
      v.pre.emplace_back(id);
    }
    core = core.substr(0, dash);
  }
  auto nums = split(core, '.');
  if (nums.size() != 3) return invalid();
  if (!parse_number(nums[0], v.major) || !parse_number(nums[1], v.minor) || !parse_number(nums[2], v.patch))
    return invalid();
  return v;
}

// Negative, zero or positive as a is older, equal or newer. Build text is ignored, so "1.0.0+a"
// equals "1.0.0+b".
int compare_semver(const SemVer& a, const SemVer& b) {
  auto cmp = [](std::uint64_t x, std::uint64_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A release is newer than its own pre-releases: 1.0.0 comes after 1.0.0-rc.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
  for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
    const std::string& x = a.pre[i];
    const std::string& y = b.pre[i];
    bool xn = all_digits(x), yn = all_digits(y);
    if (xn && yn) {
      // no leading zeros, so the longer text is the larger number
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      // Digits of equal length sort as text just as they do as numbers, so no size can overflow.
      if (int c = x.compare(y)) return c < 0 ? -1 : 1;
    } else if (xn != yn) {
      // A numeric identifier ranks below one with letters.
      return xn ? -1 : 1;
    } else if (int c = x.compare(y)) {
      return c < 0 ? -1 : 1;
    }
  }
  // With equal beginnings the longer list is newer: 1.0.0-a comes before 1.0.0-a.1.
  return cmp(a.pre.size(), b.pre.size());
}

Result<int> compare_versions(std::string_view a, std::string_view b) {
  VOZ_TRY(va, parse_semver(a));
  VOZ_TRY(vb, parse_semver(b));
  return compare_semver(va, vb);
}

}  // namespace voz::shell
