// Prompt sidecars of generated images: `<stem>.prompt.md` beside the image, a front matter
// block recording how the image was made followed by the prompt in a fenced block. The AI image
// features write them right after saving an image; resolve_asset reads them back.
//
// Text values are written double-quoted with backslashes, quotes and line breaks escaped, so a
// value can never end its line and start another key; the prompt's fence is made longer than
// any run of backticks inside the prompt, so a prompt can never close it early.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codex/assets/asset_files.hpp"
#include "records/requests/cover_images.hpp"
#include "records/result.hpp"
#include "records/results/assets.hpp"

namespace voz::codex {

namespace fs = std::filesystem;

// What the generic sidecar records, in its writing order. `image_path` is absolute and lies in
// `project_root` (the canonical project folder); `image_relative_path` is the same image below
// the project, "/" separated.
struct GeneratedImageSidecar {
  fs::path project_root;
  fs::path image_path;
  std::string image_relative_path;
  std::string prompt;
  std::string prompt_summary;
  std::string model;
  std::optional<std::string> requested_model;
  std::string reasoning_effort;
  std::string size;
  std::string quality;
  std::string generation_mode;
  std::optional<std::string> image_look_id;
  std::optional<std::string> image_look_label;
  std::vector<std::string> reference_image_refs;
  std::string provenance_id;
  std::optional<std::string> purpose;
};

// The six measures of a wraparound cover: five lengths in inches and the aspect ratio.
struct CoverDimensions {
  double trim_width_in = 0;
  double trim_height_in = 0;
  double spine_width_in = 0;
  double full_cover_width_in = 0;
  double full_cover_height_in = 0;
  double aspect_ratio_decimal = 0;
};

// What both cover sidecars record besides the request record.
struct CoverImageSidecar {
  fs::path project_root;
  fs::path image_path;
  std::string image_relative_path;
  std::string prompt;
  std::string prompt_summary;
  CoverDimensions dimensions;
  std::string model;
  std::string requested_model;
  std::string size;
  std::string quality;
  std::string output_format;
  std::string background;
  std::string api_path;
  std::string created_at;  // as created_at_iso_like gives it
  std::string provenance_id;
};

// The sidecar texts, as the writers store them.
std::string generated_image_sidecar_text(const GeneratedImageSidecar& sidecar);
std::string book_cover_image_sidecar_text(const CoverImageSidecar& sidecar,
                                          const records::GenerateBookCoverImageRequest& request);
std::string book_cover_desk_mockup_image_sidecar_text(const CoverImageSidecar& sidecar,
                                                      const records::GenerateBookCoverDeskMockupImageRequest& request);

// Create or replace the sidecar of the image whole (temporary file and rename). The sidecar
// must lie inside the project with its links resolved, else "Sidecar path must stay inside the
// project."; other failures are the I/O error's text. The image itself is never touched.
Status write_generated_image_sidecar(const GeneratedImageSidecar& sidecar);
Status write_book_cover_image_sidecar(const CoverImageSidecar& sidecar,
                                      const records::GenerateBookCoverImageRequest& request);
Status write_book_cover_desk_mockup_image_sidecar(const CoverImageSidecar& sidecar,
                                                  const records::GenerateBookCoverDeskMockupImageRequest& request);

// The metadata of a sidecar text.
records::GeneratedImageMetadata parse_generated_image_metadata(std::string_view sidecar_text);
// The metadata of the image's sidecar. Never fails: a sidecar that is missing, unreadable, not
// UTF-8, not a regular file or that leads out of `project_root` gives empty metadata.
records::GeneratedImageMetadata read_generated_image_metadata(const fs::path& project_root, const fs::path& image_path);

// The look id of a "Look: ..." label ("Oil / gouache painting" gives "oil-gouache"), and the
// label of a look id; none for anything the twelve looks do not name.
std::optional<std::string> image_look_id_for_label(std::string_view label);
std::optional<std::string> image_look_label_for_id(std::string_view id);

// The shortest decimal text that reads back as the same number, never in exponent form.
std::string plain_decimal_text(double value);

}  // namespace voz::codex
