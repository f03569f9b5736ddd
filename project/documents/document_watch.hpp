// Tells the page when the file of the document it shows changes on disk.
//
// A book folder is shared with other programs (another editor, a sync tool, git), so the page
// must learn when the file it shows changes under it. One document is watched at a time (the
// page shows one): the kernel's change notices for its folder (and, for a link, for the folder
// of the file it leads to) are read on a thread of their own, and every change that names the
// file, or removes or moves the folder, sends vozododer:document-changed-on-disk with the names
// the watch was asked for, once per batch of notices. The page then reads the file and compares
// it with what it has. The page's own saves are told too: it knows them by their revision.
// Where the kernel is not told of a change (a folder on a network file system changed from
// another machine) nothing is sent; the compare of the save still refuses to write over it.
#pragma once

#include <string_view>

#include "core/command_table.hpp"
#include "records/requests/project.hpp"
#include "records/result.hpp"

namespace voz::project {

inline constexpr std::string_view kDocumentChangedOnDiskEvent = "vozododer:document-changed-on-disk";

// Watches the document named (none: stops watching), in place of the one watched before.
// Fails with the path checks of the document commands, or the OS text when the folder cannot be
// watched (the watch before is gone then too).
Status watch_markdown_document(const records::WatchMarkdownDocumentRequest& request, const core::AppHandle& app);

}  // namespace voz::project
