// Image layouts: size preset, width, alignment and caption of each image reference of a
// document, keyed by the document path and the image source.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/requests/notes.hpp"
#include "records/result.hpp"
#include "records/results/notes.hpp"

namespace voz::notes {

// The layouts stored for one document of an already normalised project folder, ordered by
// image source. The book preview reads its figures' layouts through this.
Result<std::vector<records::ImageLayout>> list_image_layouts_for_path(const std::filesystem::path& project_root,
                                                                      std::string_view document_path);

// The same for many documents over one connection, opened at the first call: the book preview
// reads the layouts of every printed unit. A failure to open is every call's answer.
std::function<Result<std::vector<records::ImageLayout>>(std::string_view document_path)> image_layout_reader(
    const std::filesystem::path& project_root);

// The stored forms of a layout's document path and image source (with their refusals).
Result<std::string> normalize_image_layout_document_path(std::string_view path);
Result<std::string> normalize_image_layout_src(std::string_view src);

Result<std::vector<records::ImageLayout>> list_image_layouts(const records::ListImageLayoutsRequest& request);
Result<records::ImageLayout> upsert_image_layout(const records::UpsertImageLayoutRequest& request);
Status delete_image_layout(const records::DeleteImageLayoutRequest& request);
Result<std::optional<records::ImageLayout>> replace_image_layout_src(
    const records::ReplaceImageLayoutSrcRequest& request);

}  // namespace voz::notes
