// The library and the shelf: the books and series found in the library folder, computed
// afresh from the disk on every call, and the shelf marker that sets a book aside.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "records/requests/library.hpp"
#include "records/result.hpp"
#include "records/results/project.hpp"

namespace voz::library {

namespace fs = std::filesystem;
using records::LibraryProject;

// The library folder of a listing: the default one for none or a blank text, else the text
// resolved ("~" expanded, made absolute; nothing tested).
Result<fs::path> library_folder(const std::optional<std::string>& parent_path);

Result<std::vector<LibraryProject>> list_library_projects(const std::optional<std::string>& parent_path);
Result<std::vector<LibraryProject>> list_shelf_projects(const std::optional<std::string>& parent_path);
Result<LibraryProject> set_shelf_project(const records::SetShelfProjectRequest& request);

// A series with its unshelved books, sorted by title.
Result<LibraryProject> library_series_project(const fs::path& series_folder);
// Appends the shelved books found at any depth below `folder` (through series' books folders).
Status collect_shelved_projects(const fs::path& folder, std::vector<LibraryProject>& out);

// The entry of one book folder inside a listing. A book.md that cannot be read costs only its
// own title and cover (the folder's name stands in), never the listing.
LibraryProject listed_book(const fs::path& book_folder);

// Stable sort by title: full Unicode lower case, compared byte by byte.
void sort_by_title(std::vector<LibraryProject>& projects);

}  // namespace voz::library
