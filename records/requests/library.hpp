// Requests of the library commands: creating books and series, renaming, moving and
// shelving projects.
#pragma once

#include <optional>
#include <string>

#include "records/record.hpp"
#include "records/requests/project.hpp"

namespace voz::records {

// `request` of create_book_project. Values outside the accepted sets are read as sent; the
// command decides what they become.
struct CreateBookRequest {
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
  std::string projectPath;
};
VOZ_RECORD(CreateBookRequest, VOZ_REQ(title), VOZ_REQ(bookType), VOZ_DEF(projectFlavor, ""), VOZ_DEF(genre, ""),
           VOZ_DEF(authorName, ""), VOZ_DEF(seriesName, ""), VOZ_DEF(bookNumber, ""), VOZ_DEF(description, ""),
           VOZ_DEF(audienceAgeGroup, ""), VOZ_DEF(audienceSexGender, default_audience_sex_gender),
           VOZ_DEF(pointOfView, default_point_of_view), VOZ_REQ(structure), VOZ_REQ(projectPath))

// `request` of create_series_project.
struct CreateSeriesRequest {
  std::string title;
  std::string seriesType;
  std::string projectPath;
};
VOZ_RECORD(CreateSeriesRequest, VOZ_REQ(title), VOZ_DEF(seriesType, "mixed"), VOZ_REQ(projectPath))

// `request` of move_book_project: no series (or a blank one) moves the book to the library.
struct MoveBookRequest {
  std::string bookPath;
  std::optional<std::string> seriesPath;
};
VOZ_RECORD(MoveBookRequest, VOZ_REQ(bookPath), VOZ_OPT(seriesPath))

// `request` of rename_library_project.
struct RenameLibraryProjectRequest {
  std::string projectPath;
  std::string title;
};
VOZ_RECORD(RenameLibraryProjectRequest, VOZ_REQ(projectPath), VOZ_REQ(title))

// `request` of set_shelf_project.
struct SetShelfProjectRequest {
  std::string projectPath;
  bool shelved = false;
};
VOZ_RECORD(SetShelfProjectRequest, VOZ_REQ(projectPath), VOZ_REQ(shelved))

}  // namespace voz::records
