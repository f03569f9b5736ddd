/*
 * Keeps one display layout for each pair of document path and image source in the project's
 * affordance database. Requests are trimmed, checked and brought to their stored form before the
 * database is opened, so a refused request touches no row. Reads share one SELECT and one row
 * reader, and writes share one upsert and one binder, whose column orders must agree. Changing an
 * image's source moves its row to the new key inside a transaction. The reader made by
 * image_layout_reader serves many documents over a single connection.
 */
#include "notes/image_layouts.hpp"

#include <memory>

#include "core/clock.hpp"
#include "core/sqlite.hpp"
#include "notes/annotation_db.hpp"
#include "notes/annotation_types.hpp"
#include "project/names.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"

namespace voz::notes {

namespace fs = std::filesystem;
using records::ImageLayout;

namespace {

// The column order is what row_to_image_layout reads by number. The trailing space matters, as
// callers append their WHERE clause directly.
constexpr const char* kSelect =
    "SELECT id, document_path, image_src, image_alt, size_preset, width_percent, alignment, caption, "
    "created_at, updated_at FROM image_layouts ";
// On a conflict the id and created_at are left out of the update, so an existing layout keeps both
// and only its contents and updated_at change.
constexpr const char* kUpsert =
    "INSERT INTO image_layouts (id, document_path, image_src, image_alt, size_preset, width_percent, "
    "alignment, caption, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
    "ON CONFLICT(document_path, image_src) DO UPDATE SET image_alt = excluded.image_alt, "
    "size_preset = excluded.size_preset, width_percent = excluded.width_percent, "
    "alignment = excluded.alignment, caption = excluded.caption, updated_at = excluded.updated_at";
constexpr const char* kDelete = "DELETE FROM image_layouts WHERE document_path = ?1 AND image_src = ?2";

ImageLayout row_to_image_layout(SQLite::Statement& q) {
  ImageLayout l;
  l.id = q.getColumn(0).getString();
  l.documentPath = q.getColumn(1).getString();
  l.imageSrc = q.getColumn(2).getString();
  l.imageAlt = q.getColumn(3).getString();
  l.sizePreset = q.getColumn(4).getString();
  l.widthPercent = q.getColumn(5).getInt64();
  l.alignment = q.getColumn(6).getString();
  // A NULL caption stays an empty optional, so a layout without a caption is not confused with one
  // holding empty text.
  if (!q.getColumn(7).isNull()) l.caption = q.getColumn(7).getString();
  l.createdAt = q.getColumn(8).getString();
  l.updatedAt = q.getColumn(9).getString();
  return l;
}

std::vector<ImageLayout> select_layouts(SQLite::Database& db, const std::string& document) {
  SQLite::Statement q(db, std::string(kSelect) + "WHERE document_path = ?1 ORDER BY image_src");
  q.bind(1, document);
  std::vector<ImageLayout> out;
  while (q.executeStep()) out.push_back(row_to_image_layout(q));
  return out;
}

// The pair of path and source is the conflict key of the upsert, so one step is enough: there is
// at most one row.
std::optional<ImageLayout> select_layout(SQLite::Database& db, const std::string& document, const std::string& src) {
  SQLite::Statement q(db, std::string(kSelect) + "WHERE document_path = ?1 AND image_src = ?2");
  q.bind(1, document);
  q.bind(2, src);
  if (!q.executeStep()) return std::nullopt;
  return row_to_image_layout(q);
}

// Parameter numbers follow the VALUES list of kUpsert. The values are taken as they are, so the
// caller must have normalised them.
void bind_upsert(SQLite::Statement& q, const ImageLayout& l) {
  q.bind(1, l.id);
  q.bind(2, l.documentPath);
  q.bind(3, l.imageSrc);
  q.bind(4, l.imageAlt);
  q.bind(5, l.sizePreset);
  q.bind(6, static_cast<std::int64_t>(l.widthPercent));
  q.bind(7, l.alignment);
  // Binding an index without a value stores NULL, which row_to_image_layout reads back as no
  // caption.
  if (l.caption)
    q.bind(8, *l.caption);
  else
    q.bind(8);
  q.bind(9, l.createdAt);
  q.bind(10, l.updatedAt);
}

// Only lower-case names match, so the caller lowers the preset first: "Large" arrives as "large"
// and gives 80. An empty result means the preset is unknown.
std::optional<std::int64_t> width_for_preset(std::string_view preset) {
  if (preset == "small") return 35;
  if (preset == "medium") return 60;
  if (preset == "large") return 80;
  if (preset == "full") return 100;
  return std::nullopt;
}

}  // namespace

Result<std::string> normalize_image_layout_document_path(std::string_view path) {
  return stored_relative_path(path, "Document path");
}

Result<std::string> normalize_image_layout_src(std::string_view src) {
  // Trimming comes first, so a source made only of spaces is refused as missing.
  const std::string_view trimmed = txt::trim(src);
  if (trimmed.empty()) return err("Image source is required.");
  // A string_view can carry a null byte in its middle, so the whole length is searched before the
  // path is converted.
  if (trimmed.find('\0') != std::string_view::npos) return err("Image source cannot contain null bytes.");
  return stored_relative_path(trimmed, "Image source");
}

Result<std::vector<ImageLayout>> list_image_layouts_for_path(const fs::path& project_root,
                                                             std::string_view document_path) {
  VOZ_TRY(document, normalize_image_layout_document_path(document_path));
  VOZ_TRY(db, open_affordance_database(project_root));
  return core::sqlite_try([&] { return select_layouts(db, document); });
}

std::function<Result<std::vector<ImageLayout>>(std::string_view)> image_layout_reader(const fs::path& project_root) {
  // The connection cannot be copied but a std::function must be, so the state sits behind a
  // shared_ptr and copies of the reader share one connection. The state has no lock, so calls must
  // not overlap.
  struct State {
    fs::path root;
    // An empty optional means opening has not been tried; once set, it holds either the connection
    // or the error from opening.
    std::optional<Result<SQLite::Database>> db;
  };
  auto state = std::make_shared<State>(State{project_root, std::nullopt});
  return [state](std::string_view document_path) -> Result<std::vector<ImageLayout>> {
    // The path is checked before the connection is opened, so a refused path does not use up the
    // single attempt.
    VOZ_TRY(document, normalize_image_layout_document_path(document_path));
    // A failed attempt is kept as well, so later calls give the same error without trying again.
    if (!state->db) state->db.emplace(open_affordance_database(state->root));
    if (!*state->db) return err(state->db->error());
    return core::sqlite_try([&] { return select_layouts(state->db->value(), document); });
  };
}

Result<std::vector<ImageLayout>> list_image_layouts(const records::ListImageLayoutsRequest& request) {
  VOZ_TRY(root, project::normalize_book_project_path(request.projectPath));
  return list_image_layouts_for_path(root, request.documentPath);
}

Result<ImageLayout> upsert_image_layout(const records::UpsertImageLayoutRequest& request) {
  VOZ_TRY(root, project::normalize_book_project_path(request.projectPath));
  ImageLayout l;
  VOZ_TRY(document, normalize_image_layout_document_path(request.documentPath));
  VOZ_TRY(src, normalize_image_layout_src(request.imageSrc));
  l.documentPath = std::move(document);
  l.imageSrc = std::move(src);
  l.imageAlt = trim_unicode(request.imageAlt);
  l.sizePreset = txt::ascii_lower(txt::trim(request.sizePreset));
  const auto width = width_for_preset(l.sizePreset);
  if (!width) return err("Image size must be small, medium, large, or full.");
  // The width comes from the preset alone; a request cannot set a percentage of its own.
  l.widthPercent = *width;
  l.alignment = txt::ascii_lower(txt::trim(request.alignment));
  if (l.alignment != "left" && l.alignment != "center" && l.alignment != "right")
    return err("Image alignment must be left, center, or right.");
  if (request.caption) {
    // A caption that is blank after trimming is left unset. As the upsert overwrites the caption,
    // saving a blank one clears the caption stored before.
    std::string caption = trim_unicode(*request.caption);
    if (!caption.empty()) l.caption = std::move(caption);
  }
  // The creation time and the new id below take effect only when the row is inserted; on a
  // conflict the stored ones stay.
  l.createdAt = l.updatedAt = core::created_at_iso_like();
  l.id = project::new_uuid_v4();

  VOZ_TRY(db, open_affordance_database(root));
  VOZ_TRY(saved, core::in_transaction(db, [&] {
            SQLite::Statement q(db, kUpsert);
            bind_upsert(q, l);
            q.exec();
            // Read back instead of returning l, because after a conflict the row still has its
            // earlier id and creation time.
            return select_layout(db, l.documentPath, l.imageSrc);
          }));
  if (!saved) return err("Saved image layout was not found.");
  return std::move(*saved);
}

Status delete_image_layout(const records::DeleteImageLayoutRequest& request) {
  VOZ_TRY(root, project::normalize_book_project_path(request.projectPath));
  VOZ_TRY(document, normalize_image_layout_document_path(request.documentPath));
  VOZ_TRY(src, normalize_image_layout_src(request.imageSrc));
  VOZ_TRY(db, open_affordance_database(root));
  // A layout that does not exist is no error: the statement then matches nothing and the call
  // succeeds.
  return core::sqlite_try([&] {
    SQLite::Statement q(db, kDelete);
    q.bind(1, document);
    q.bind(2, src);
    q.exec();
  });
}

Result<std::optional<ImageLayout>> replace_image_layout_src(const records::ReplaceImageLayoutSrcRequest& request) {
  VOZ_TRY(root, project::normalize_book_project_path(request.projectPath));
  VOZ_TRY(document, normalize_image_layout_document_path(request.documentPath));
  VOZ_TRY(old_src, normalize_image_layout_src(request.oldImageSrc));
  VOZ_TRY(new_src, normalize_image_layout_src(request.newImageSrc));
  const std::string alt = trim_unicode(request.newImageAlt);
  const std::string now = core::created_at_iso_like();
  VOZ_TRY(db, open_affordance_database(root));
  // Removing the old key and writing the new one land together: a failure between them
  // cannot lose the layout.
  return core::in_transaction(db, [&]() -> std::optional<ImageLayout> {
    // Without a layout under the old source nothing is written and the new alt text is dropped;
    // the answer is then whatever the new source already has.
    if (auto old = select_layout(db, document, old_src)) {
      // The moved row reuses the old id, so the old row goes first. With equal sources nothing is
      // deleted, and the upsert changes only the alt text and the time in place.
      if (old_src != new_src) {
        SQLite::Statement del(db, kDelete);
        del.bind(1, document);
        del.bind(2, old_src);
        del.exec();
      }
      ImageLayout moved = *old;
      moved.imageSrc = new_src;
      moved.imageAlt = alt;
      moved.updatedAt = now;
      SQLite::Statement q(db, kUpsert);
      bind_upsert(q, moved);
      // If the new source already had a layout, the moved one overwrites its contents, while that
      // row keeps its own id and creation time.
      q.exec();
    }
    return select_layout(db, document, new_src);
  });
}

}  // namespace voz::notes
