/*
 * Reads, writes and creates files for the asset commands and reports system failures as text.
 * Reading opens without blocking, checks the file type on the descriptor and then drains it, while
 * writes to project paths are first checked against the root. New files go another way: their
 * bytes go into a locked temporary file in the destination folder, are flushed, and then receive a
 * final name through settle. A taken name leaves the temporary file intact, so the content is
 * written once however many names have to be tried.
 */
#include "codex/assets/asset_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/files.hpp"
#include "core/renames.hpp"
#include "project/book_files.hpp"
#include "project/names.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"
#include "core/unique_fd.hpp"

namespace voz::codex {

namespace {

bool has_nul(const fs::path& p) { return p.native().find('\0') != std::string::npos; }

// A NUL is refused before the path is resolved, because system calls that take a C string would
// stop at it and act on a shorter path than the one checked. The label becomes the subject of the
// message.
Status inside_or(const fs::path& root, const fs::path& path, std::string_view label) {
  if (has_nul(path) || !project::resolves_inside(root, path))
    return err(std::string(label) + " must stay inside the project.");
  return ok_status();
}

// write may accept fewer bytes than offered, so the accepted part is dropped from the view and the
// rest is offered again until nothing is left. EINTR retries the same bytes, and empty data
// succeeds without a call.
Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(core::os_error_text(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok_status();
}

// A new empty temporary file with a short hidden name in `dir`, held locked while its
// descriptor is open: the caller keeps it open until the file has its name.
Result<std::pair<core::UniqueFd, fs::path>> create_temporary(const fs::path& dir) {
  fs::path tmp;
  const int fd = core::open_locked_temporary(dir / "x", tmp, 0666);
  if (fd < 0) return err(core::os_error_text(errno));
  return std::pair{core::UniqueFd(fd), tmp};
}

// Gives the temporary file `name` unless something is there already: 1 done, 0 taken.
Result<bool> settle(const fs::path& tmp, const fs::path& target) {
  // link creates the name or fails with EEXIST in one step, so no other process can slip in
  // between a test and the creation. On success the file has two names, and the caller still has
  // to unlink the temporary one.
  if (::link(tmp.c_str(), target.c_str()) == 0) return true;
  if (errno == EEXIST) return false;
  // File systems without hard links: a rename that refuses to replace.
  const int e = core::rename_no_replace_errno(tmp, target);
  if (e == 0) return true;
  if (e == EEXIST) return false;
  return err(core::os_error_text(e));
}

}  // namespace

std::optional<core::UniqueFd> open_regular_file(const fs::path& path) {
  if (path.empty() || has_nul(path)) return std::nullopt;
  // Without O_NONBLOCK, opening a pipe for reading would wait for a writer before the type test
  // below could turn it away.
  core::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  // The type is asked of the descriptor, not of the path, so the file tested is the one read later
  // even if the path is replaced meanwhile.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Reads of a regular file block as usual.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// Collects up to 64 KiB at a time from the descriptor's current offset; it sets no size limit of
// its own and leaves the descriptor open for its owner.
Result<std::string> read_all(int fd) {
  std::string out;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(core::os_error_text(errno));
    }
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

Result<std::string> read_regular_file_capped(const fs::path& path, std::uint64_t max_bytes) {
  if (path.empty() || has_nul(path)) return err(core::os_error_text(ENOENT));
  core::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return err(core::os_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return err(core::os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return err(core::os_error_text(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
  // A file of exactly the cap passes. The shift turns bytes into the figure of the message: a cap
  // of 52428800 bytes reads as 50 MB.
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes)
    return err("The file is larger than " + std::to_string(max_bytes >> 20) + " MB.");
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  VOZ_TRY(bytes, read_all(fd.get()));
  // The size is tested again on what was really read, since the file can grow after fstat.
  if (bytes.size() > max_bytes) return err("The file is larger than " + std::to_string(max_bytes >> 20) + " MB.");
  return bytes;
}

Result<std::optional<std::string>> read_text_inside_project(const fs::path& project_root, const fs::path& file) {
  return project::read_project_text_if_exists(project_root, file);
}

Status write_file_inside_project(const fs::path& project_root, const fs::path& file, std::string_view data,
                                 std::string_view label) {
  VOZ_CHECK(inside_or(project_root, file, label));
  return project::write_project_file(project_root, file, data);
}

Status create_dir_inside_project(const fs::path& project_root, const fs::path& dir, std::string_view label) {
  VOZ_CHECK(inside_or(project_root, dir, label));
  VOZ_CHECK(project::create_project_dir_all(project_root, dir));
  // The second check sees the folder as it now exists, so a link that took the place of one of its
  // parts meanwhile gives an error instead of success.
  return inside_or(project_root, dir, label);
}

// Reads source_fd from its current offset and leaves it open. Once the temporary file exists,
// errors go through fail, which unlinks it.
Result<fs::path> copy_into_free_name(int source_fd, const fs::path& dir, std::string_view file_name) {
  VOZ_TRY(created, create_temporary(dir));
  auto& [out, tmp] = created;
  auto fail = [&](std::string text) -> Result<fs::path> {
    ::unlink(tmp.c_str());
    return err(std::move(text));
  };
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(source_fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(core::os_error_text(errno));
    }
    if (n == 0) break;
    if (auto w = write_all(out.get(), std::string_view(buf, static_cast<std::size_t>(n))); !w) return fail(w.error());
  }
  // Flushed before the file gets its final name, so a write error that shows up only here still
  // ends in fail, not in a damaged file under that name.
  if (::fsync(out.get()) != 0) return fail(core::os_error_text(errno));
  // A free name is only a guess until settle has taken it, so each attempt asks for a new one;
  // after 64 lost names the copy gives up.
  for (int attempt = 0; attempt < 64; ++attempt) {
    const fs::path target = project::unique_file_destination_path(dir, file_name);
    auto settled = settle(tmp, target);
    if (!settled) return fail(settled.error());
    if (*settled) {
      ::unlink(tmp.c_str());  // gone already after a rename
      return target;
    }
  }
  return fail(core::os_error_text(EEXIST));
}

fs::path generated_image_sidecar_path(const fs::path& image_path) {
  // Only the last extension is dropped: "map.v2.png" gives "map.v2.prompt.md". "map.png" and
  // "map.jpg" share one sidecar name, so a free image name does not imply a free sidecar.
  std::string stem = image_path.stem().native();
  if (stem.empty() || !txt::is_valid_utf8(stem)) stem = "generated-image";
  return image_path.parent_path() / (stem + ".prompt.md");
}

Result<ImageWithSidecar> create_image_with_sidecar_placeholder(const fs::path& dir, std::string_view file_name,
                                                               std::string_view bytes) {
  VOZ_TRY(created, create_temporary(dir));
  auto& [out, tmp] = created;
  auto fail = [&](std::string text) -> Result<ImageWithSidecar> {
    ::unlink(tmp.c_str());
    return err(std::move(text));
  };
  if (auto w = write_all(out.get(), bytes); !w) return fail(w.error());
  if (::fsync(out.get()) != 0) return fail(core::os_error_text(errno));

  const fs::path name{std::string(file_name)};
  const std::string stem = name.stem().string();
  const std::string ext = name.extension().string();
  for (std::uint64_t n = 1; n <= 10000; ++n) {
    const fs::path image = dir / (n == 1 ? std::string(file_name) : stem + "-" + std::to_string(n) + ext);
    const fs::path sidecar = generated_image_sidecar_path(image);
    struct stat st {};
    // lstat looks at the name itself, so a dangling link counts as taken too. This is an early
    // skip; settle makes the binding decision.
    if (::lstat(image.c_str(), &st) == 0) continue;
    // the sidecar's name is claimed before the image takes the name beside it
    if (!core::UniqueFd(::open(sidecar.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666))) {
      // With O_EXCL an existing sidecar uses up this number even when no image stands beside it,
      // so its prompt is not overwritten.
      if (errno == EEXIST) continue;
      return fail(core::os_error_text(errno));
    }
    auto settled = settle(tmp, image);
    // The sidecar was claimed in this round but the image did not get its name, so the empty
    // placeholder is removed before the next name or the error; otherwise it would stay behind
    // without an image.
    if (!settled || !*settled) {
      ::unlink(sidecar.c_str());
      if (!settled) return fail(settled.error());
      continue;
    }
    ::unlink(tmp.c_str());  // gone already after a rename
    return ImageWithSidecar{image, sidecar};
  }
  return fail(core::os_error_text(EEXIST));
}

}  // namespace voz::codex
