// The book settings file .vozododer/settings.json, kept in step with book.md's frontmatter.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "records/requests/project.hpp"
#include "records/result.hpp"

namespace voz::project {

using records::default_audience_sex_gender;
using records::default_point_of_view;

struct BookSettingsValues {
  std::string title;
  std::string bookType;
  std::string projectFlavor;
  std::string genre;
  std::string authorName;
  std::string seriesName;
  std::string bookNumber;
  std::string description;
  std::string audienceAgeGroup;
  std::string audienceSexGender;
  std::string pointOfView;
  std::string structure;
};

// The file text: one compact JSON line with keys in byte order, then a line feed.
std::string settings_json(const BookSettingsValues& values);
// The values derived from book.md's frontmatter entries (structure left empty).
BookSettingsValues book_settings_from_markdown(std::string_view book_markdown);
// Rewrites <folder>/.vozododer/settings.json from book.md's text, keeping the old structure.
Status sync_book_settings_json_from_markdown(const std::filesystem::path& book_folder, std::string_view book_markdown);

}  // namespace voz::project
