// Creating new projects: a book with its starter manuscript, style entries, story order,
// settings, manifest, snapshot repository and index; a series with its books folder.
#pragma once

#include "records/requests/library.hpp"
#include "records/result.hpp"
#include "records/results/library.hpp"

namespace voz::library {

Result<records::CreateBookResult> create_book_project(const records::CreateBookRequest& request);
Result<records::CreateSeriesResult> create_series_project(const records::CreateSeriesRequest& request);

}  // namespace voz::library
