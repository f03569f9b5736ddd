/*
 * Copies images from elsewhere on disk into folders below the project's asset images, copies
 * project files out to the user's Desktop or Downloads folder, and deletes a project image with
 * its prompt sidecar. The three imports and the deletion take the project lock right after
 * normalizing the project path and keep it until they return; the exports take none. Each import
 * only works out a folder and a file name and leaves the copying to copy_in, while both exports
 * are export_copy with their own texts and target folder. Deletion and export check a reference as
 * text first and again after its links are resolved.
 */
#include "codex/assets/transfer.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string>

#include "codex/assets/asset_files.hpp"
#include "core/user_dirs.hpp"
#include "codex/assets/references.hpp"
#include "codex/assets/sidecars.hpp"
#include "core/files.hpp"
#include "project/frontmatter.hpp"
#include "project/lock.hpp"
#include "project/names.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"

namespace voz::codex {

namespace fs = std::filesystem;
namespace txt = core::txt;

namespace {

// The first folder of these that exists: the XDG user folder, ~/<name>, else the home folder
// itself, as xdg-user-dir answers for a user without one. No folder is ever made; none only
// without a home folder.
std::optional<fs::path> user_folder_or_home(std::string_view xdg_name, std::string_view name) {
  auto home = core::user_home_dir();
  if (!home) return std::nullopt;
  std::error_code ec;
  // A candidate that is absent, or whose is_directory check fails with an error in ec, is passed
  // over, so trouble with one folder never stops the search. With home /home/u and no usable XDG
  // folder, "Desktop" tries /home/u/Desktop and then settles for /home/u.
  for (const auto& dir : {core::xdg_user_dir(*home, xdg_name), std::optional<fs::path>(*home / std::string(name))})
    if (dir && fs::is_directory(*dir, ec)) return dir;
  return home;
}

// Slug of the file stem of a project-relative path; none when it has no usable stem.
std::string stem_slug(std::string_view relative_path) {
  // Only the last extension is dropped: "characters/ana.md" gives "ana" and "a.b.md" gives "a.b".
  // The empty answer is a signal to the callers, which put their own default folder name in its
  // place.
  const std::string stem = fs::path(std::string(relative_path)).stem().native();
  if (stem.empty() || !txt::is_valid_utf8(stem)) return {};
  return project::slugify_file_segment(stem);
}

// The file to copy in: a regular file after links are followed ("Image file not found: ").
Result<core::UniqueFd> open_source(std::string_view source_path) {
  // The copy later reads from this open descriptor and not from the path, so renaming or replacing
  // the source in between does not change which file is copied. Every failure to open gets the
  // same message, whatever its cause.
  auto fd = open_regular_file(fs::path(std::string(source_path)));
  if (!fd) return err("Image file not found: " + std::string(source_path));
  return std::move(*fd);
}

// The source's file name made safe ("Image file needs a file name.").
Result<std::string> source_file_name(std::string_view source_path) {
  const std::string name = fs::path(std::string(source_path)).filename().native();
  // A path ending in "/" has an empty file name, and "pics/.." has "..", so neither can name the
  // copy. The check comes before the slug is made, so the error is about what the user gave.
  if (name.empty() || name == "." || name == ".." || !txt::is_valid_utf8(name))
    return err("Image file needs a file name.");
  return project::slugify_file_name(name);
}

// The common end of the imports: the folder below the project, a free name, the copy.
Result<records::ImportedAssetResult> copy_in(const fs::path& root, const fs::path& relative_dir, int source_fd,
                                             const std::string& file_name) {
  const fs::path dir = root / relative_dir;
  // The folder has to exist and be confirmed as inside the project before anything is written to
  // it, so this must stay ahead of the copy.
  VOZ_CHECK(create_dir_inside_project(root, dir, "Asset path"));
  VOZ_TRY(target, copy_into_free_name(source_fd, dir, file_name));
  records::ImportedAssetResult answer;
  // The relative path is worked out from the text of the two paths, without touching the disk:
  // root /p and target /p/x/a.png give x/a.png. It uses the target as returned, since the free
  // name can differ from the one asked for.
  answer.relativePath = project::relative_path_text(project::path_text(target.lexically_relative(root)));
  answer.resolvedPath = project::path_text(target);
  return answer;
}

// Strips every trailing "s", not just one, which is enough for the four codex types it is given:
// "characters" becomes "character" and "items" becomes "item". It is no general rule for plurals,
// as "glass" would become "gla".
std::string singular(std::string type) {
  while (!type.empty() && type.back() == 's') type.pop_back();
  return type;
}

// The sidecar beside a deleted image is removed only when it is the prompt sidecar of that
// image: a regular file (not a link) that says it is a generated-image prompt and, when it
// names its image, names one with this file name. Another image of the same stem (a.jpg
// beside a.png) or an author's own "<stem>.prompt.md" note keeps it.
bool sidecar_belongs_to(const fs::path& root, const fs::path& sidecar, const fs::path& image) {
  struct stat st {};
  // lstat looks at the link itself, where stat would follow it, so a sidecar that is a link fails
  // the regular file test and stays on disk.
  if (::lstat(sidecar.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  auto text = read_text_inside_project(root, sidecar);
  // A failed read and an absent text both answer false: in doubt the sidecar is kept.
  if (!text || !*text) return false;
  const auto fm = project::parse_frontmatter_view(**text);
  if (project::frontmatter_value(fm.entries, "type") != "generated_image_prompt") return false;
  const auto named = project::frontmatter_value(fm.entries, "image");
  // Without an image key the type alone decides, and the sidecar goes with the image.
  if (!named) return true;
  std::string_view name = *named;
  // Only the last path segment is compared, with either kind of slash, so "assets/a.png" matches
  // a.png in any folder and the sidecar still belongs after both files were moved together.
  if (const auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return name == image.filename().native();
}

// The wording that differs between the two exports. The tables below fill it by position, so a
// change in member order must be made in both of them too. `label` is handed to
// safe_relative_path, `not_found` is a prefix that gets the reference appended, and
// `fallback_name` is a file name, not a message. The views point at string literals, which live as
// long as the program.
struct ExportTexts {
  std::string_view remote, label, not_found, outside, folder_missing, fallback_name;
};

constexpr ExportTexts kDesktopTexts{"Only local project images can be downloaded.",
                                    "Asset path",
                                    "Image file not found: ",
                                    "Image path must stay inside the project.",
                                    "Could not find your Desktop folder.",
                                    "vozododer-image.png"};
constexpr ExportTexts kDownloadsTexts{"Only local project files can be downloaded.",
                                      "File path",
                                      "File not found: ",
                                      "File path must stay inside the project.",
                                      "Could not find your Downloads folder.",
                                      "vozododer-export.pdf"};

// Checks run from the reference to the file to the target folder, and the first that fails decides
// the message. The answer is the path of the new copy, whose name copy_into_free_name settles.
Result<fs::path> export_copy(std::string_view project_path, std::string_view reference, const ExportTexts& texts,
                             const std::optional<fs::path>& target_folder) {
  VOZ_TRY(root, project::normalize_project_path(project_path));
  const std::string cleaned = project::clean_asset_ref(reference);
  // Remote references are turned away before the path check, so a web address gets its own message
  // and not one about a bad path.
  if (cleaned.empty() || project::is_remote_asset_ref(cleaned)) return err(std::string(texts.remote));
  VOZ_TRY(checked, project::safe_relative_path(cleaned, texts.label));
  const fs::path joined = root / checked;
  std::error_code ec;
  // canonical fails for a path that does not exist, so this test comes first and gives the clearer
  // "not found" text.
  if (!fs::is_regular_file(joined, ec)) return err(std::string(texts.not_found) + cleaned);
  const fs::path file = fs::canonical(joined, ec);
  if (ec) return err(core::os_error_text(ec));
  // The file has had its links resolved, so the root needs the same before the two are compared. A
  // link inside the project that points to a file elsewhere passes the text check but is refused
  // here.
  const fs::path canonical_root = fs::canonical(root, ec);
  if (ec) return err(core::os_error_text(ec));
  if (!lies_within(canonical_root, file)) return err(std::string(texts.outside));
  if (!target_folder || !fs::is_directory(*target_folder, ec)) return err(std::string(texts.folder_missing));
  const std::string name = file.filename().native();
  // The name comes from the resolved file, so an asset that is a link to b.png is exported under
  // the name of b.png.
  const std::string safe_name =
      name.empty() || !txt::is_valid_utf8(name) ? std::string(texts.fallback_name) : project::slugify_file_name(name);
  auto fd = open_regular_file(file);
  // The file can vanish or become unreadable after the earlier test, hence the same message once
  // more.
  if (!fd) return err(std::string(texts.not_found) + cleaned);
  return copy_into_free_name(fd->get(), *target_folder, safe_name);
}

}  // namespace

std::optional<fs::path> user_desktop_dir() { return user_folder_or_home("DESKTOP", "Desktop"); }
// The XDG key is DOWNLOAD, without an "s", while the folder tried below home is Downloads.
std::optional<fs::path> user_downloads_dir() { return user_folder_or_home("DOWNLOAD", "Downloads"); }

bool is_book_structure_path(const fs::path& relative) {
  // Normalizing first means a detour such as "x/../book.md" is seen as "book.md" and still
  // protected.
  const fs::path normal = relative.lexically_normal();
  auto it = normal.begin();
  if (it == normal.end()) return false;
  const std::string first = it->native();
  // The first segment alone decides here, so these folders are covered themselves and at every
  // depth below.
  if (first == project::kMetadataDirName || first == ".git") return true;
  // The three file names count only at the top of the project: "notes/book.md" is an ordinary
  // file.
  if (std::next(it) != normal.end()) return false;
  return first == project::kBookFileName || first == project::kSeriesFileName || first == project::kManifestFileName;
}

Result<records::ImportedAssetResult> import_character_asset(const records::ImportCharacterAssetRequest& request) {
  VOZ_TRY(root, project::normalize_project_path(request.projectPath));
  VOZ_TRY(lock, project::lock_project(root));
  // The character path serves only to name the folder, so its form is checked but not whether the
  // file exists. "characters/ana.md" leads to characters/ana below the asset images.
  VOZ_CHECK(project::safe_relative_path(request.characterPath, "Character path"));
  VOZ_TRY(source, open_source(request.sourcePath));
  std::string slug = stem_slug(request.characterPath);
  if (slug.empty()) slug = "character";
  VOZ_TRY(file_name, source_file_name(request.sourcePath));
  return copy_in(root, fs::path(std::string(kAssetImagesDir)) / "characters" / slug, source.get(), file_name);
}

Result<records::ImportedAssetResult> import_codex_asset(const records::ImportCodexAssetRequest& request) {
  VOZ_TRY(root, project::normalize_project_path(request.projectPath));
  VOZ_TRY(lock, project::lock_project(root));
  VOZ_TRY(source, open_source(request.sourcePath));
  const std::string type(txt::trim(request.entryType));
  // The type becomes a folder name further down, so only these exact four words may pass.
  if (type != "characters" && type != "locations" && type != "organizations" && type != "items")
    return err("Images are only supported for characters, locations, organizations, and items.");
  std::string slug;
  // A blank path counts as absent and lets the entry name decide. A path that is given but has no
  // usable stem does not fall back to the name; it goes straight to the singular type, as in
  // locations/location.
  if (request.entryPath && !txt::trim(*request.entryPath).empty()) {
    VOZ_CHECK(project::safe_relative_path(*request.entryPath, "Entry path"));
    slug = stem_slug(*request.entryPath);
  } else if (request.entryName) {
    slug = project::slugify_file_segment(*request.entryName);
  }
  if (slug.empty()) slug = singular(type);
  VOZ_TRY(file_name, source_file_name(request.sourcePath));
  return copy_in(root, fs::path(std::string(kAssetImagesDir)) / type / slug, source.get(), file_name);
}

Result<records::ImportedAssetResult> import_book_cover_asset(const records::ImportBookCoverAssetRequest& request) {
  VOZ_TRY(root, project::normalize_project_path(request.projectPath));
  VOZ_TRY(lock, project::lock_project(root));
  VOZ_CHECK(project::safe_relative_path(request.bookPath, "Book path"));
  VOZ_TRY(source, open_source(request.sourcePath));
  const std::string part(txt::trim(request.coverPart));
  if (part != "front" && part != "back" && part != "spine" && part != "generated")
    return err("Cover part must be front, back, spine, or generated.");
  // The index counts from 0 and the folders from 1, so index 0 gives "cover-1". The largest value
  // is kept as it is, since adding 1 would wrap to 0.
  const std::uint64_t n =
      request.coverIndex == std::numeric_limits<std::uint64_t>::max() ? request.coverIndex : request.coverIndex + 1;
  VOZ_TRY(file_name, source_file_name(request.sourcePath));
  return copy_in(root, fs::path(std::string(kAssetImagesDir)) / "book-covers" / ("cover-" + std::to_string(n)) / part,
                 source.get(), file_name);
}

Result<rec::Null> delete_project_asset(const records::DeleteProjectAssetRequest& request) {
  VOZ_TRY(root, project::normalize_project_path(request.projectPath));
  VOZ_TRY(lock, project::lock_project(root));
  const std::string cleaned = project::clean_asset_ref(request.assetRef);
  // An empty or remote reference, and below a file that is not there, count as success with
  // nothing to do, so repeating a deletion is harmless.
  if (cleaned.empty() || project::is_remote_asset_ref(cleaned)) return rec::Null{};
  VOZ_TRY(checked, project::safe_relative_path(cleaned, "Asset path"));
  const fs::path joined = root / checked;
  std::error_code ec;
  if (!fs::is_regular_file(joined, ec)) return rec::Null{};
  const fs::path file = fs::canonical(joined, ec);
  if (ec) return err(core::os_error_text(ec));
  if (!lies_within(root, file)) return err("Asset path must stay inside the project.");
  // Both spellings are tested because a link can hide either one: a.png may lead to book.md, which
  // only the resolved path shows, and book.md may itself be a link to a file with another name.
  if (is_book_structure_path(fs::path(checked)) || is_book_structure_path(file.lexically_relative(root)))
    return err("This file belongs to the book itself and cannot be deleted as an image: " + cleaned);
  const fs::path sidecar = generated_image_sidecar_path(file);
  const bool remove_sidecar = sidecar != file && sidecar_belongs_to(root, sidecar, file);
  // The image goes first, so if this fails the sidecar is still beside it. An error from the
  // second unlink is returned with the image already gone.
  if (::unlink(file.c_str()) != 0) return err(core::os_error_text(errno));
  // ENOENT means the sidecar disappeared in the meantime, which is the wanted result.
  if (remove_sidecar && ::unlink(sidecar.c_str()) != 0 && errno != ENOENT) return err(core::os_error_text(errno));
  return rec::Null{};
}

Result<records::ExportProjectAssetToDesktopResult> export_project_asset_to_desktop(
    const records::ExportProjectAssetToDesktopRequest& request) {
  // The folder is looked up before export_copy starts, but a missing one is reported only after
  // the reference and file have passed their checks.
  VOZ_TRY(copy, export_copy(request.projectPath, request.assetRef, kDesktopTexts, user_desktop_dir()));
  return records::ExportProjectAssetToDesktopResult{project::path_text(copy)};
}

Result<records::ExportProjectFileToDownloadsResult> export_project_file_to_downloads(
    const records::ExportProjectFileToDownloadsRequest& request) {
  VOZ_TRY(copy, export_copy(request.projectPath, request.relativePath, kDownloadsTexts, user_downloads_dir()));
  return records::ExportProjectFileToDownloadsResult{project::path_text(copy)};
}

}  // namespace voz::codex
