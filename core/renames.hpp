// Renames that never take the place of something already there, and the atomic swap of two
// paths. Every move that must not replace what another program put at the target goes through
// here.
#pragma once

#include <filesystem>

#include "records/result.hpp"

namespace voz::core {

// Renames `from` to `to` in one step that fails when anything at all (a file, a folder, a link
// even to nothing) is at `to`, whatever appeared there since the caller last looked. Answers 0
// or the errno: EEXIST when `to` is taken (a folder moved onto an empty folder may answer
// ENOTEMPTY on some systems). Where the file system cannot rename without replacing, a file is
// hard-linked to `to` and its old name removed, which fails just the same when `to` is taken;
// a folder cannot be linked, so it is not moved there and the answer is EOPNOTSUPP.
int rename_no_replace_errno(const std::filesystem::path& from, const std::filesystem::path& to);

// The same with the OS error text ("File exists (os error 17)" when `to` is taken).
Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Swaps what is at `a` and at `b` in one step (both must exist): each path then holds what the
// other held, and no moment exists at which either path is empty. True when swapped; false when
// the file system cannot swap (the caller then moves the two one after the other); an error
// otherwise.
Result<bool> exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace voz::core
