/*
 * Turns an image reference into a canonical path by building an ordered list of candidates and
 * taking the first that is a regular file inside the project. Places named by the reference itself
 * come first, then files of the same name in the image folders. Resolving for a document tries its
 * own folder as well and answers with sidecar metadata, while the lookup for AI requests starts at
 * the project root and treats a miss as an error.
 */
#include "codex/assets/references.hpp"

#include <optional>

#include "codex/assets/sidecars.hpp"
#include "core/files.hpp"
#include "project/book_files.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"

namespace voz::codex {

namespace {

// Without a usable name the search by name is skipped, while the candidates built from the path
// itself still count.
std::optional<std::string> utf8_file_name(const fs::path& reference) {
  std::string name = reference.filename().native();
  if (name.empty() || name == "." || name == ".." || !txt::is_valid_utf8(name)) return std::nullopt;
  return name;
}

// The first candidate that is a regular file whose canonical path lies inside the root.
Result<std::optional<fs::path>> first_accepted(const fs::path& root, const std::vector<fs::path>& candidates) {
  for (const auto& candidate : candidates) {
    std::error_code ec;
    // is_regular_file follows links, so a link to a file passes here; its target is judged below
    // by the canonical path.
    if (!fs::is_regular_file(candidate, ec)) continue;
    fs::path canonical = fs::canonical(candidate, ec);
    if (ec) return err(core::os_error_text(ec));
    // A candidate that leads outside is passed over, not reported, so a later one can still match.
    if (!lies_within(root, canonical)) continue;
    return std::optional<fs::path>(std::move(canonical));
  }
  return std::optional<fs::path>{};
}

// The name search below assets/images/ and the last place, 00-metadata/.
Status add_named_candidates(const fs::path& root, const std::optional<std::string>& name,
                            std::vector<fs::path>& candidates) {
  if (!name) return ok_status();
  // The walk runs before the direct candidates are tested, so a folder that cannot be listed fails
  // the lookup even if the reference would have matched directly.
  VOZ_TRY(found, find_named_asset_candidates(root / kAssetImagesDir, *name));
  for (auto& f : found) candidates.push_back(std::move(f));
  candidates.push_back(root / kMetadataImagesDir / *name);
  return ok_status();
}

}  // namespace

// Comparing whole components keeps "/work/book2" out of "/work/book", which a plain prefix test
// would let in. Nothing is resolved here: links and ".." are compared as written, so callers pass
// a canonical path.
bool lies_within(const fs::path& root, const fs::path& path) {
  auto r = root.begin(), p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator
    if (p == path.end() || *r != *p) return false;
  }
  return true;
}

Result<std::vector<fs::path>> find_named_asset_candidates(const fs::path& folder, std::string_view name) {
  std::vector<fs::path> out;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return out;
  VOZ_CHECK(project::walk_files(folder, -1, &project::skip_walk_entry_name, [&](const project::WalkEntry& e) -> Status {
    if (e.kind == project::WalkEntryKind::File && e.name == name) out.emplace_back(std::string(e.path));
    return ok_status();
  }));
  return out;
}

Result<records::ResolvedAsset> resolve_asset(std::string_view project_path, std::string_view document_path,
                                             std::string_view asset_ref) {
  VOZ_TRY(root, project::normalize_project_path(project_path));
  records::ResolvedAsset answer;
  answer.assetRef = project::clean_asset_ref(asset_ref);
  // An empty or remote reference is a normal answer, not an error: the cleaned text goes back with
  // no path set.
  if (answer.assetRef.empty() || project::is_remote_asset_ref(answer.assetRef)) return answer;
  VOZ_TRY(document, project::safe_relative_path(document_path, "Document path"));
  VOZ_TRY(reference, project::safe_relative_path(answer.assetRef, "Asset path"));
  const fs::path document_folder = fs::path(document).parent_path();
  const fs::path ref_path(reference);

  std::vector<fs::path> candidates;
  // The order decides which file wins. For "img/a.png" in "chapters/one.md" it is
  // "chapters/img/a.png", then "img/a.png", then files named "a.png" below assets/images, and last
  // "00-metadata/a.png".
  candidates.push_back(root / document_folder / ref_path);
  candidates.push_back(root / ref_path);
  VOZ_CHECK(add_named_candidates(root, utf8_file_name(ref_path), candidates));

  VOZ_TRY(found, first_accepted(root, candidates));
  if (!found) return answer;
  answer.resolvedPath = project::path_text(*found);
  // The sidecar is looked up beside the canonical file, so for a linked image it is the one next
  // to the link's target. A missing sidecar leaves the metadata empty and the path still stands.
  records::GeneratedImageMetadata meta = read_generated_image_metadata(root, *found);
  answer.prompt = std::move(meta.prompt);
  answer.imageLookId = std::move(meta.imageLookId);
  answer.imageLookLabel = std::move(meta.imageLookLabel);
  answer.size = std::move(meta.size);
  answer.quality = std::move(meta.quality);
  answer.generationMode = std::move(meta.generationMode);
  answer.referenceImageRefs = std::move(meta.referenceImageRefs);
  return answer;
}

Result<fs::path> project_asset_path_for_ref(const fs::path& project_root, std::string_view reference) {
  const std::string cleaned = project::clean_asset_ref(reference);
  if (cleaned.empty() || project::is_remote_asset_ref(cleaned))
    return err("Reference image must be a local project asset.");
  VOZ_TRY(checked, project::safe_relative_path(cleaned, "Reference image path"));
  const fs::path ref_path(checked);
  // There is no document to start from, so the reference is taken relative to the project root
  // before the search by name.
  std::vector<fs::path> candidates{project_root / ref_path};
  VOZ_CHECK(add_named_candidates(project_root, utf8_file_name(ref_path), candidates));
  VOZ_TRY(found, first_accepted(project_root, candidates));
  if (!found) return err("Reference image does not exist: " + cleaned);
  return *found;
}

std::string mime_type_for_image_path(const fs::path& path) {
  // Only the extension is looked at, never the content; a missing or unknown one falls through to
  // PNG.
  const std::string ext = txt::ascii_lower(path.extension().native());
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".webp") return "image/webp";
  if (ext == ".gif") return "image/gif";
  return "image/png";
}

}  // namespace voz::codex
