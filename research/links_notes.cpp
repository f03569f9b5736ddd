/*
 * Adds and deletes the links and notes of research items, and copies files into the project as
 * attachments. Each operation resolves the project folder, takes the project lock and then opens
 * the database, so its write happens under that lock. Links and notes are single-row changes. An
 * attachment is a file and a row that must agree: the copy is written under a temporary name,
 * linked to a free final name, and recorded last, and a failing step undoes the ones before it.
 */
#include "research/links_notes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/files.hpp"
#include "core/unique_fd.hpp"
#include "core/sqlite.hpp"
#include "project/paths.hpp"
#include "project/lock.hpp"
#include "core/text_util.hpp"
#include "research/database.hpp"
#include "research/statements.hpp"
#include "research/vocabulary.hpp"

namespace voz::research {

namespace fs = std::filesystem;

namespace {

// Both deletions end here; `sql` must take the id as its one parameter. The id is bound as it
// came, untrimmed, and the number of deleted rows is not looked at, so an id without a row also
// succeeds.
Status delete_row(std::string_view project_path, const char* sql, const std::string& id) {
  VOZ_TRY(root, normalize_project_path(project_path));
  VOZ_TRY(lock, project::lock_project(root));
  VOZ_TRY(db, open_research_connection(root));
  return core::sqlite_try([&] {
    SQLite::Statement w(db, sql);
    w.bind(1, id);
    w.exec();
  });
}

// The folders of `dir` below `root` that do not exist yet, deepest first.
std::vector<fs::path> missing_folders(const fs::path& root, const fs::path& dir) {
  // With root /p, dir /p/research/attachments/a1 and only /p/research present, the answer is
  // /p/research/attachments/a1, then /p/research/attachments. Deepest first is the order rmdir
  // needs, since a folder must be empty to go.
  std::vector<fs::path> out;
  std::error_code ec;
  // The has_relative_path test ends the walk at "/", whose parent is "/" again, should `dir` not
  // lie below `root`.
  for (fs::path p = dir; p != root && p.has_relative_path(); p = p.parent_path()) {
    // symlink_status does not follow links, so even a dangling link counts as present and is never
    // listed for removal.
    if (fs::exists(fs::symlink_status(p, ec))) break;
    out.push_back(p);
  }
  return out;
}

// Copies the open source into a new short-named temporary file in `dir`; answers its path.
Result<fs::path> copy_to_temporary(int source_fd, const fs::path& dir) {
  core::UniqueFd out;
  fs::path tmp;
  for (int attempt = 0; attempt < 16 && out.get() < 0; ++attempt) {
    tmp = dir / (".att-" + new_row_id().substr(0, 8) + ".tmp");
    // O_EXCL makes open fail with EEXIST when the name is taken, so no present file is
    // overwritten; only that error earns another random name. The mode is cut down by the umask
    // and carries over to the attachment, which is a hard link to this same file.
    out.reset(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (out.get() < 0 && errno != EEXIST) return err(core::os_error_text(errno));
  }
  if (out.get() < 0) return err(core::os_error_text(EEXIST));
  // The error number comes in as an argument because unlink may change errno before the message is
  // built.
  auto fail = [&](int e) -> Result<fs::path> {
    ::unlink(tmp.c_str());
    return err(core::os_error_text(e));
  };
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(source_fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) break;
    ssize_t off = 0;
    // write may take fewer bytes than offered: if 4096 of 65536 go through, the next call starts
    // at offset 4096 with 61440 left.
    while (off < n) {
      const ssize_t w = ::write(out.get(), buf + off, static_cast<std::size_t>(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        return fail(errno);
      }
      off += w;
    }
  }
  // The data is flushed before the file gets its final name, and close is checked too because some
  // file systems report a failed write only there.
  if (::fsync(out.get()) != 0) return fail(errno);
  if (out.close() != 0) return fail(errno);
  return tmp;
}

// Gives the temporary copy its final name: the cleaned name, else stem-2..999 + extension,
// else stem-<uuid> + extension. A name is taken when anything exists under it; linking never
// replaces what is there, so a file that appears meanwhile just makes the next name be used.
Result<std::string> settle_name(const fs::path& tmp, const fs::path& dir, const std::string& name) {
  // True means the copy now has this name, false that the name is in use; any other error ends the
  // search, as another name would not help.
  auto try_name = [&](const std::string& candidate) -> Result<bool> {
    const fs::path target = dir / candidate;
    if (::link(tmp.c_str(), target.c_str()) == 0) return true;
    if (errno == EEXIST) return false;
    return err(core::os_error_text(errno));
  };
  VOZ_TRY(first, try_name(name));
  if (first) return name;
  std::string stem = name, ext;
  const std::size_t dot = name.rfind('.');
  // Only the last dot splits: "notes.tar.gz" goes on to "notes.tar-2.gz". A leading dot starts no
  // extension, so ".bib" goes on to ".bib-2".
  if (dot != std::string::npos && dot > 0) {
    stem = name.substr(0, dot);
    ext = name.substr(dot);
  }
  for (int n = 2; n <= 999; ++n) {
    const std::string candidate = stem + "-" + std::to_string(n) + ext;
    // Despite its name, `taken_ok` is true when this copy obtained the candidate.
    VOZ_TRY(taken_ok, try_name(candidate));
    if (taken_ok) return candidate;
  }
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string candidate = stem + "-" + new_row_id() + ext;
    VOZ_TRY(taken_ok, try_name(candidate));
    if (taken_ok) return candidate;
  }
  return err(core::os_error_text(EEXIST));
}

}  // namespace

std::string clean_filename_segment(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    // Walking code points rather than bytes gives "é" one "-" instead of two: "Résumé (1).pdf"
    // becomes "R-sum---1-.pdf".
    const char32_t cp = txt::next_code_point(text, i);
    const bool keep = (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9') || cp == '-' ||
                      cp == '.' || cp == '_';
    out.push_back(keep ? static_cast<char>(cp) : '-');
  }
  // Runs of "-" inside the name stay as they are. Dots are not trimmed, so "." and ".." come
  // through unchanged and a caller using the result as a folder name must refuse them.
  const std::size_t b = out.find_first_not_of('-');
  if (b == std::string::npos) return "attachment";
  const std::size_t e = out.find_last_not_of('-');
  return out.substr(b, e - b + 1);
}

// The type words and the target are checked before the lock is taken, so such a bad request ends
// without waiting or opening the database. The answer is built from the same values that are bound
// to the insert and is not read back.
Result<records::ResearchLink> add_research_link(const records::AddResearchLinkRequest& request) {
  VOZ_TRY(root, normalize_project_path(request.projectPath));
  VOZ_TRY(target_type, checked_word(request.targetType, kLinkTargetTypes));
  VOZ_TRY(relationship, checked_word(request.relationshipType.value_or("related"), kRelationshipTypes));
  const std::string target_id(txt::trim(request.targetId));
  if (target_id.empty()) return err("Target is required.");
  VOZ_TRY(lock, project::lock_project(root));
  VOZ_TRY(db, open_research_connection(root));
  records::ResearchLink link;
  link.id = new_row_id();
  link.researchItemId = std::string(txt::trim(request.researchItemId));
  if (link.researchItemId.empty()) return err("Research item is required.");
  link.targetType = std::move(target_type);
  link.targetId = target_id;
  link.targetPath = optional_trimmed(request.targetPath);
  link.targetLabel = optional_trimmed(request.targetLabel);
  link.relationshipType = std::move(relationship);
  link.createdAt = now_iso();
  VOZ_CHECK(core::sqlite_try([&] {
    SQLite::Statement w(db,
                        "INSERT INTO research_links (id, research_item_id, target_type, target_id, target_path, "
                        "target_label, relationship_type, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    w.bind(1, link.id);
    w.bind(2, link.researchItemId);
    w.bind(3, link.targetType);
    w.bind(4, link.targetId);
    bind_optional(w, 5, link.targetPath);
    bind_optional(w, 6, link.targetLabel);
    w.bind(7, link.relationshipType);
    w.bind(8, link.createdAt);
    w.exec();
  }));
  return link;
}

Result<rec::Null> delete_research_link(const records::DeleteResearchLinkRequest& request) {
  VOZ_CHECK(delete_row(request.projectPath, "DELETE FROM research_links WHERE id = ?1", request.id));
  return rec::Null{};
}

Result<records::ResearchNote> add_research_note(const records::AddResearchNoteRequest& request) {
  VOZ_TRY(root, normalize_project_path(request.projectPath));
  const std::string body(txt::trim(request.body));
  if (body.empty()) return err("Note body is required.");
  VOZ_TRY(note_type, checked_word(request.noteType.value_or("general"), kNoteTypes));
  VOZ_TRY(lock, project::lock_project(root));
  VOZ_TRY(db, open_research_connection(root));
  records::ResearchNote note;
  note.createdAt = now_iso();
  // One clock reading serves both stamps, so a new note has equal creation and update times.
  note.updatedAt = note.createdAt;
  note.id = new_row_id();
  note.researchItemId = std::string(txt::trim(request.researchItemId));
  if (note.researchItemId.empty()) return err("Research item is required.");
  note.noteType = std::move(note_type);
  note.body = body;
  VOZ_CHECK(core::sqlite_try([&] {
    SQLite::Statement w(db,
                        "INSERT INTO research_notes (id, research_item_id, note_type, body, created_at, updated_at) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    w.bind(1, note.id);
    w.bind(2, note.researchItemId);
    w.bind(3, note.noteType);
    w.bind(4, note.body);
    w.bind(5, note.createdAt);
    w.bind(6, note.updatedAt);
    w.exec();
  }));
  return note;
}

Result<rec::Null> delete_research_note(const records::DeleteResearchNoteRequest& request) {
  VOZ_CHECK(delete_row(request.projectPath, "DELETE FROM research_notes WHERE id = ?1", request.id));
  return rec::Null{};
}

// All checks on the source, the item and the folder come before the first change on disk. From the
// folder creation on, every error return first removes what this call has made.
Result<records::ResearchAttachment> import_research_attachment(
    const records::ImportResearchAttachmentRequest& request) {
  VOZ_TRY(root, normalize_project_path(request.projectPath));
  VOZ_TRY(lock, project::lock_project(root));

  const std::string source_text(txt::trim(request.sourcePath));
  const fs::path source(source_text);
  core::UniqueFd source_fd;
  // An embedded zero byte would cut the path short in c_str() and open some other file. O_NONBLOCK
  // keeps the open from hanging on a pipe that has no writer.
  if (!source_text.empty() && source_text.find('\0') == std::string::npos)
    source_fd.reset(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat source_stat {};
  // The test goes through the open descriptor, so the file checked is the file copied even if the
  // path is replaced meanwhile.
  if (source_fd.get() < 0 || ::fstat(source_fd.get(), &source_stat) != 0 || !S_ISREG(source_stat.st_mode))
    return err("Attachment source file does not exist.");
  std::string original_name = source.filename().native();
  if (original_name.empty() || !txt::is_valid_utf8(original_name)) original_name = "attachment";

  const std::string item_id(txt::trim(request.researchItemId));
  if (item_id.empty()) return err("Research item is required.");
  // The untrimmed id gives the same segment as the trimmed one, since outer spaces become "-" and
  // are cut: " a1 " gives "a1". Two ids can share a folder, as "a b" and "a-b" do; settle_name
  // keeps their files apart.
  const std::string segment = clean_filename_segment(request.researchItemId);
  // Separators are looked for in the raw id because cleaning has already turned them into "-" in
  // the segment. "." and ".." would name the attachments folder itself or its parent.
  if (request.researchItemId.find_first_of("/\\") != std::string::npos || segment == "." || segment == "..")
    return err("Research item id cannot name an attachment folder: " + request.researchItemId);

  VOZ_TRY(db, open_research_connection(root));
  auto found = core::sqlite_try([&] {
    SQLite::Statement q(db, "SELECT 1 FROM research_items WHERE id = ?1");
    q.bind(1, item_id);
    return q.executeStep();
  });
  if (!found) return err(found.error());
  if (!*found) return err("Research item not found: " + item_id);

  const fs::path dir = root / project::kResearchAttachmentsDir / segment;
  if (!project::resolves_inside(root, dir)) return err("Research attachments folder must stay inside the project.");
  // This must be noted before the folders are created; afterwards none would look missing.
  const std::vector<fs::path> created = missing_folders(root, dir);
  // rmdir removes only empty folders, so one that has received another file meanwhile stays.
  auto remove_created = [&] {
    for (const auto& p : created) ::rmdir(p.c_str());
  };
  if (auto made = project::create_dir_all(dir); !made) {
    remove_created();
    return err(made.error());
  }

  auto tmp = copy_to_temporary(source_fd.get(), dir);
  if (!tmp) {
    remove_created();
    return err(tmp.error());
  }
  // After a successful link the file has two names, and the unlink below drops only the temporary
  // one; after a failure it drops the copy itself.
  auto stored_name = settle_name(*tmp, dir, clean_filename_segment(original_name));
  ::unlink(tmp->c_str());
  if (!stored_name) {
    remove_created();
    return err(stored_name.error());
  }
  const fs::path target = dir / *stored_name;

  records::ResearchAttachment att;
  att.id = new_row_id();
  att.researchItemId = item_id;
  // Held relative to the project root, so the entry stays right when the project folder moves.
  att.filePath = std::string(project::kResearchAttachmentsDir) + "/" + segment + "/" + *stored_name;
  att.originalFilename = original_name;
  struct stat copy_stat {};
  // The size is that of the stored copy; if it cannot be read it stays unset and is stored as
  // NULL, without failing the import.
  if (::stat(target.c_str(), &copy_stat) == 0) att.sizeBytes = static_cast<std::int64_t>(copy_stat.st_size);
  att.createdAt = now_iso();
  auto inserted = core::sqlite_try([&] {
    SQLite::Statement w(db,
                        "INSERT INTO research_attachments (id, research_item_id, file_path, original_filename, "
                        "mime_type, size_bytes, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    w.bind(1, att.id);
    w.bind(2, att.researchItemId);
    w.bind(3, att.filePath);
    bind_optional(w, 4, att.originalFilename);
    w.bind(5);
    if (att.sizeBytes)
      w.bind(6, static_cast<int64_t>(*att.sizeBytes));
    else
      w.bind(6);
    w.bind(7, att.createdAt);
    w.exec();
  });
  // The row comes last, so a failed insert leaves only the file and the new folders to take back.
  if (!inserted) {
    ::unlink(target.c_str());
    remove_created();
    return err(inserted.error());
  }
  return att;
}

}  // namespace voz::research
