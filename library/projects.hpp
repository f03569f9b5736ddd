// Commands on a project as a whole once it exists: opening a book for work, checking that a
// chosen folder is a book, renaming a book or series, moving a book into or out of a series,
// and the location of the development sample book.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "records/requests/library.hpp"
#include "records/result.hpp"
#include "records/results/library.hpp"

namespace voz::library {

// Ensures the metadata folders, removes generated story state (books only), validates a
// manifest that exists, and answers the health report.
Result<records::ProjectHealthReport> open_vozododer_project(std::string_view project_path);
Result<records::LibraryProject> validate_vozododer_book_project(std::string_view project_path);
Result<records::LibraryProject> rename_library_project(const records::RenameLibraryProjectRequest& request);
Result<records::LibraryProject> move_book_project(const records::MoveBookRequest& request);
Result<std::string> default_sample_project_path();

// The repository root recorded at build time, whose examples folder holds the sample book.
std::filesystem::path recorded_source_location();

}  // namespace voz::library
