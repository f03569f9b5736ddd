/*
 * Turns a model reply into a clean discovery result and keeps one such result per kind on disk. A
 * reply goes through the parser and then the normaliser, which drops nameless candidates, maps
 * free wording onto fixed vocabularies and caps list lengths. A stored file passes through the
 * same normaliser when it is read, with flags that keep its own time, ids and count. Writing has
 * two routes with the same text: a direct replacement, and a staged file on which prepare() must
 * succeed before commit().
 */
#include "ai/features/discovery_candidates.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/clock.hpp"
#include "core/files.hpp"
#include "project/book_files.hpp"
#include "project/names.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"

namespace voz::ai {

namespace fs = std::filesystem;
namespace txt = core::txt;

namespace {

constexpr std::string_view kUnreadable = "The AI returned manuscript characters in an unreadable format";

std::string trim_text(std::string_view s) { return std::string(txt::trim(s)); }

std::optional<std::string> trim_or_none(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  std::string t = trim_text(*v);
  if (t.empty()) return std::nullopt;
  return t;
}

// Lower-cased with "_" (and, for kinds, spaces) turned into "-".
std::string folded(std::string_view text, bool spaces_too) {
  // With spaces_too, "Companion AI" becomes "companion-ai"; without it "Well Grounded" becomes
  // "well grounded", a form the coverage table lists itself.
  std::string out = txt::lower_full(txt::trim(text));
  for (char& c : out)
    if (c == '_' || (spaces_too && c == ' ')) c = '-';
  return out;
}

template <class T>
void keep_first(std::vector<T>& v, std::size_t n) {
  if (v.size() > n) v.resize(n);
}

std::optional<records::ManuscriptCharacterCandidate> normalize_candidate(records::ManuscriptCharacterCandidate c,
                                                                         DiscoveryKind kind) {
  c.name = trim_text(c.name);
  if (c.name.empty()) return std::nullopt;
  std::string id = trim_text(c.id);
  c.id = project::slugify_file_segment(id.empty() ? c.name : id);
  if (c.id.empty()) c.id = project::slugify_file_segment(c.name);
  c.kind = normalize_manuscript_candidate_kind(c.kind, kind);
  c.confidence = std::clamp(c.confidence, 0.0f, 1.0f);
  c.firstSeen = trim_text(c.firstSeen);
  // Cleaning comes before the cut, so blanks and repeats do not use up the 24 places.
  c.chapters = clean_string_vec(c.chapters);
  keep_first(c.chapters, 24);
  c.description = trim_text(c.description);
  c.coverage = normalize_character_candidate_coverage(c.coverage);
  std::vector<records::ManuscriptCharacterEvidence> evidence;
  for (auto& e : c.evidence) {
    e.sourcePath = trim_text(e.sourcePath);
    e.chapter = trim_text(e.chapter);
    e.quote = trim_text(e.quote);
    // One filled field is enough to keep an entry. Blank ones do not count towards the limit: of
    // ten entries with three blank, seven are kept; of ten filled ones, the first eight.
    if (e.sourcePath.empty() && e.chapter.empty() && e.quote.empty()) continue;
    if (evidence.size() < 8) evidence.push_back(std::move(e));
  }
  c.evidence = std::move(evidence);
  c.proposedCodexDescription = trim_text(c.proposedCodexDescription);
  if (c.proposedCodexDescription.empty()) c.proposedCodexDescription = c.description;
  c.warnings = clean_string_vec(c.warnings);
  keep_first(c.warnings, 8);
  c.existingCodexPath = trim_or_none(c.existingCodexPath);
  return c;
}

}  // namespace

Result<DiscoveryResult> parse_manuscript_character_candidates_json(std::string_view reply) {
  std::string_view text = txt::trim(reply);
  // The length test keeps the two fences from overlapping: 7 characters open and 3 close, so 10 is
  // the least, and size - 10 cannot wrap below zero.
  if (text.size() >= 10 && text.starts_with("```json") && text.ends_with("```")) {
    text = txt::trim(text.substr(7, text.size() - 10));
  } else if (text.size() >= 6 && text.starts_with("```") && text.ends_with("```")) {
    // Six is the least here, as three backticks alone both start and end the text. A fence with
    // another language word leaves that word in front, and the brace search below gets past it.
    text = txt::trim(text.substr(3, text.size() - 6));
  }
  if (auto whole = rec::read_text<DiscoveryResult>(text)) return whole;
  // Fallback for prose around the object: in Here: {"a":1} done, the braces are at 6 and 12, so 7
  // characters are read.
  const std::size_t open = text.find('{');
  const std::size_t close = text.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || open >= close)
    return err(std::string(kUnreadable) + ".");
  auto inner = rec::read_text<DiscoveryResult>(text.substr(open, close - open + 1));
  if (!inner) return err(std::string(kUnreadable) + ": " + inner.error());
  return inner;
}

std::string normalize_manuscript_candidate_kind(std::string_view kind_text, DiscoveryKind kind) {
  struct Entry {
    std::string_view text;
    std::string_view result;
  };
  static const std::vector<Entry> kCharacter = {
      {"primary", "primary"},           {"secondary", "secondary"},    {"minor", "minor"},
      {"companion-ai", "companion-ai"}, {"companion", "companion-ai"}, {"ai", "companion-ai"},
      {"ambiguous", "ambiguous"}};
  static const std::vector<Entry> kItem = {
      {"technology", "technology"}, {"tech", "technology"}, {"tool", "tool"},         {"vehicle", "vehicle"},
      {"ship", "vehicle"},          {"object", "object"},   {"item", "object"},       {"document", "document"},
      {"record", "document"},       {"weapon", "weapon"},   {"artifact", "artifact"}, {"resource", "resource"},
      {"ambiguous", "ambiguous"}};
  static const std::vector<Entry> kLocation = {{"settlement", "settlement"},
                                               {"city", "settlement"},
                                               {"town", "settlement"},
                                               {"room", "room"},
                                               {"ship", "ship"},
                                               {"planet", "planet"},
                                               {"moon", "planet"},
                                               {"site", "site"},
                                               {"place", "site"},
                                               {"location", "site"},
                                               {"institution", "institution"},
                                               {"guild", "institution"},
                                               {"academy", "institution"},
                                               {"region", "region"},
                                               {"district", "region"},
                                               {"station", "station"},
                                               {"ambiguous", "ambiguous"}};
  // The table depends on the kind because words overlap: "ship" is a vehicle among items but stays
  // "ship" among locations.
  const auto& table = kind == DiscoveryKind::Character ? kCharacter : kind == DiscoveryKind::Item ? kItem : kLocation;
  const std::string key = folded(kind_text, true);
  for (const auto& e : table)
    if (e.text == key) return std::string(e.result);
  // Blank and unknown words end here, and so does "other" itself, which the tables do not list.
  return "other";
}

std::vector<std::string> normalize_character_candidate_coverage(const std::vector<std::string>& tags) {
  static const std::vector<std::pair<std::string_view, std::string_view>> kTags = {
      {"well-grounded", "well-grounded"},
      {"well grounded", "well-grounded"},
      {"minor-presence", "minor-presence"},
      {"minor presence", "minor-presence"},
      {"thin-description", "thin-description"},
      {"thin description", "thin-description"},
      {"thinly-described", "thin-description"},
      {"timeline-unclear", "timeline-unclear"},
      {"timeline unclear", "timeline-unclear"},
      {"possibly-duplicate", "possibly-duplicate"},
      {"possible-duplicate", "possibly-duplicate"},
      {"duplicate", "possibly-duplicate"},
      {"ambiguous", "ambiguous"}};
  std::vector<std::string> out;
  for (const auto& tag : tags) {
    const std::string key = folded(tag, false);
    for (const auto& [text, result] : kTags) {
      if (text != key) continue;
      // Repeats are judged by the mapped tag, so "Duplicate" and "possible_duplicate" together
      // give one "possibly-duplicate". Unknown tags match no entry and are dropped.
      if (std::find(out.begin(), out.end(), result) == out.end()) out.emplace_back(result);
      break;
    }
  }
  return out;
}

std::vector<std::string> clean_string_vec(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const auto& t : texts) {
    std::string s = trim_text(t);
    if (s.empty() || std::find(out.begin(), out.end(), s) != out.end()) continue;
    out.push_back(std::move(s));
  }
  return out;
}

DiscoveryResult normalize_manuscript_character_candidates_result(DiscoveryResult r, bool set_evidence_count,
                                                                 std::uint64_t evidence_count, bool fresh,
                                                                 DiscoveryKind kind) {
  r.summary = trim_text(r.summary);
  r.contextSummary = trim_text(r.contextSummary);
  if (set_evidence_count) r.evidenceCount = evidence_count;
  if (fresh) {
    r.generatedAt = core::created_at_iso_like();
    // Ids found in a fresh reply are the model's own words, so they go; the caller sets the real
    // ones afterwards.
    r.responseId.reset();
    r.provenanceId.reset();
  } else {
    r.generatedAt = trim_text(r.generatedAt);
    r.responseId = trim_or_none(r.responseId);
    r.provenanceId = trim_or_none(r.provenanceId);
  }
  r.sourceSelectionHash = trim_or_none(r.sourceSelectionHash);
  std::vector<records::ManuscriptCharacterCandidate> kept;
  kept.reserve(r.candidates.size());
  for (auto& c : r.candidates)
    if (auto n = normalize_candidate(std::move(c), kind)) kept.push_back(std::move(*n));
  r.candidates = std::move(kept);
  // Filled in after the filtering, so the number matches what is kept: three characters, one of
  // them nameless, give "Found 2 character candidates."
  if (r.summary.empty()) {
    const std::size_t n = r.candidates.size();
    r.summary = "Found " + std::to_string(n) + " " + std::string(discovery_kind_texts(kind).singular) + " candidate" +
                (n == 1 ? "" : "s") + ".";
  }
  if (r.contextSummary.empty()) r.contextSummary = "Analyzed manuscript-page evidence.";
  return r;
}

fs::path manuscript_discovery_candidates_cache_path(const fs::path& root, DiscoveryKind kind) {
  return root / ".vozododer" / "manuscript-intelligence" / std::string(discovery_kind_texts(kind).cache_file);
}

std::string manuscript_discovery_cache_text(const DiscoveryResult& result) {
  std::string text = rec::to_pretty(result);
  text.push_back('\n');
  return text;
}

Status write_manuscript_discovery_candidates_cache(const fs::path& root, DiscoveryKind kind,
                                                   const DiscoveryResult& result) {
  const fs::path path = manuscript_discovery_candidates_cache_path(root, kind);
  VOZ_CHECK(project::create_project_dir_all(root, path.parent_path()));
  return project::write_project_file(root, path, manuscript_discovery_cache_text(result));
}

Result<DiscoveryResult> read_manuscript_discovery_candidates_cache(const fs::path& root, DiscoveryKind kind) {
  const fs::path path = manuscript_discovery_candidates_cache_path(root, kind);
  VOZ_TRY(text, project::read_project_text_if_exists(root, path));
  // Returned without normalising, so it gets no default summary that would suggest a finished run.
  if (!text || txt::trim(*text).empty()) return DiscoveryResult{};
  auto parsed = rec::read_text<DiscoveryResult>(*text);
  if (!parsed)
    return err("Saved manuscript " + std::string(discovery_kind_texts(kind).singular) +
               " analysis is unreadable: " + parsed.error());
  return normalize_manuscript_character_candidates_result(std::move(parsed).value(), false, 0, false, kind);
}

// Runs before the members are destroyed, so the file is removed while fd_ still holds its lock.
// After a commit temp_ is empty and nothing is removed.
StagedCacheFile::~StagedCacheFile() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

// Use one object per file: a second call before commit() would overwrite temp_, and the first
// temporary file would no longer be removed.
Status StagedCacheFile::prepare(const fs::path& root, const fs::path& target, std::string_view text) {
  VOZ_CHECK(project::create_project_dir_all(root, target.parent_path()));
  VOZ_CHECK(project::check_inside_project(root, target));
  struct stat st {};
  // lstat looks at the link itself, and the later rename replaces a link rather than the file it
  // points to. A missing target is fine, since the commit creates it.
  if (::lstat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return err(core::os_error_text(EISDIR));
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return err(std::string(core::kNotRegularFileText));
    // A rename needs write permission on the directory alone, so without this test a read-only
    // cache file would be replaced.
    if (::access(target.c_str(), W_OK) != 0) return err(core::os_error_text(errno));
  } else if (errno != ENOENT) {
    return err(core::os_error_text(errno));
  }
  // held locked until the commit, so that no sweep for leftovers takes it meanwhile
  fs::path temp;
  const int fd = core::open_locked_temporary(target, temp, 0666);
  if (fd < 0) return err(core::os_error_text(errno));
  fd_.reset(fd);
  // Stored before the first write, so that an error return from here on leaves the file to the
  // destructor.
  temp_ = temp;
  target_ = target;
  std::size_t done = 0;
  while (done < text.size()) {
    // A write may take part of the data: with 10000 bytes and 4096 taken, the next call starts at
    // 4096 with 5904 left. A return of 0 sets no errno, hence EIO.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return err(core::os_error_text(n < 0 ? errno : EIO));
    done += static_cast<std::size_t>(n);
  }
  // Synced before the rename, so that a crash does not leave the target's name on data that never
  // reached the disk.
  if (::fsync(fd) != 0) return err(core::os_error_text(errno));
  return ok_status();
}

Status StagedCacheFile::commit() {
  if (temp_.empty()) return err(core::os_error_text(ENOENT));
  // Both names are in one directory, so the rename swaps the file in one step and readers see the
  // old or the new text. On failure temp_ stays set and the destructor cleans up.
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return err(core::os_error_text(errno));
  temp_.clear();
  fd_.reset();  // the data is synced: closing cannot lose it
  return ok_status();
}

}  // namespace voz::ai
