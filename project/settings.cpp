/*
 * Derives a book's settings from the frontmatter of its Markdown and writes them out as one JSON
 * file. The sync step builds the values, takes structure from the settings file already on disk
 * because the frontmatter does not supply it, then replaces the whole file. Apart from structure,
 * data flows one way, so a value edited in the JSON is overwritten at the next sync.
 */
#include "project/settings.hpp"

#include <array>

#include "core/files.hpp"
#include "project/book_files.hpp"
#include "project/frontmatter.hpp"
#include "project/paths.hpp"
#include "records/json.hpp"

namespace voz::project {

namespace fs = std::filesystem;

std::string settings_json(const BookSettingsValues& v) {
  json::Value obj = json::Value::object();
  obj["app"] = "vozododer";
  obj["audienceAgeGroup"] = v.audienceAgeGroup;
  obj["audienceSexGender"] = v.audienceSexGender;
  obj["authorName"] = v.authorName;
  obj["bookNumber"] = v.bookNumber;
  obj["bookType"] = v.bookType;
  obj["description"] = v.description;
  obj["genre"] = v.genre;
  obj["pointOfView"] = v.pointOfView;
  obj["projectFlavor"] = v.projectFlavor;
  obj["projectKind"] = "book";
  obj["seriesName"] = v.seriesName;
  obj["structure"] = v.structure;
  obj["title"] = v.title;
  return json::to_compact(obj) + "\n";
}

namespace {

// An absent value and one outside the list both give the fallback, which need not be in the list
// itself. The comparison is exact, so "Teen" does not match "teen".
std::string one_of(const std::optional<std::string>& value, std::initializer_list<std::string_view> allowed,
                   std::string_view fallback) {
  if (value)
    for (auto a : allowed)
      if (*value == a) return *value;
  return std::string(fallback);
}

}  // namespace

BookSettingsValues book_settings_from_markdown(std::string_view book_markdown) {
  const Frontmatter fm = parse_frontmatter(book_markdown);
  auto val = [&](std::string_view key) { return frontmatter_value(fm.entries, key); };
  BookSettingsValues v;
  v.title = val("title").value_or("Untitled Book");
  v.bookType = one_of(val("book_type"), {"nonfiction"}, "fiction");
  // bookType has to be set before this line because it is the fallback here: book_type: nonfiction
  // with an unlisted project_flavor gives the flavor nonfiction.
  v.projectFlavor =
      one_of(val("project_flavor"), {"fiction", "nonfiction", "short_story", "worldbuilding"}, v.bookType);
  v.genre = val("genre").value_or("");
  v.authorName = val("author_name").value_or("");
  v.seriesName = val("series_name_optional").value_or("");
  v.bookNumber = val("book_number_optional").value_or("");
  v.description = val("description").value_or("");
  v.audienceAgeGroup = one_of(val("audience_age_group"), {"child", "teen", "young-adult", "adult"}, "");
  v.audienceSexGender = one_of(val("audience_sex_gender"), {"male", "female"}, "any");
  v.pointOfView = one_of(val("point_of_view"), {"first_person", "second_person"}, "third_person");
  return v;
}

Status sync_book_settings_json_from_markdown(const fs::path& book_folder, std::string_view book_markdown) {
  BookSettingsValues v = book_settings_from_markdown(book_markdown);
  // Stands when there is no settings file yet, when its text does not parse to a JSON object, or
  // when its structure is not a string.
  v.structure = "blank";
  const fs::path file = book_folder / kSettingsFile;
  // Only a missing file starts from the defaults: one that cannot be read is left alone.
  VOZ_TRY(bytes, read_project_text_if_exists(book_folder, file));
  if (bytes) {
    if (auto parsed = json::parse(*bytes); parsed && parsed->is_object()) {
      auto it = parsed->find("structure");
      if (it != parsed->end() && it->is_string()) v.structure = it->get<std::string>();
    }
  }
  // Comes after the read, so a failed read returns before anything is created or written.
  VOZ_CHECK(ensure_vozododer_metadata_dir(book_folder));
  return write_project_file(book_folder, file, settings_json(v));
}

}  // namespace voz::project
