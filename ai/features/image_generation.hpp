// generate_openai_image: one picture from a prompt (optionally with reference images of the
// project) made by the managed gateway's image endpoint, kept under
// assets/images/generated/<date>/ with its prompt sidecar and a provenance record; and the
// saving steps that the cover images share with it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/command_table.hpp"
#include "records/json.hpp"
#include "records/requests/image_generation.hpp"
#include "records/results/cover_images.hpp"

namespace voz::ai {

// The prompt on one line (white space runs as single spaces); over 140 bytes, its first 139
// characters trimmed and "...".
std::string summarize_prompt(std::string_view text);

// The slug of a text cut to at most 64 characters (the part of a generated image's name that
// comes from a prompt or a title), so that every name stays well inside the file-name limit.
std::string generated_image_slug(std::string_view text);

// Today's date in UTC, "YYYY-MM-DD".
std::string utc_date_today();

// Where a saved generated image lies.
struct SavedGeneratedImage {
  std::filesystem::path image;
  std::string relative_path;  // below the project, "/" separated
  std::string provenance_id;
};

// Saves a generated image in <project>/assets/images/generated/<date>/ under `file_name` or
// the next name whose image and sidecar names are both free (created exclusively), then
// writes the sidecar (`write_sidecar` gets the image path, its relative path and the
// provenance id) and last appends the provenance record under that id. When a step fails,
// what the run wrote is removed again and the error is answered; a failed provenance write is
// also put in the project's application log under the gateway feature id `feature`.
Result<SavedGeneratedImage> save_generated_image(
    const std::filesystem::path& project_root, std::string_view file_name, std::string_view bytes,
    json::Value provenance, std::string_view feature, std::string_view operation_id,
    const std::function<Status(const std::filesystem::path& image, const std::string& relative_path,
                               const std::string& provenance_id)>& write_sidecar);

Result<records::GenerateOpenAIImageResult> generate_openai_image(const records::GenerateOpenAIImageRequest& request);

}  // namespace voz::ai
