/*
 * Turns a book's manuscript into Typst source and a PDF, exports that PDF, and returns a PDF file
 * as base64 text. Compiling and generating both go through write_book_source, which stores
 * book.typ and the layout settings; generating then hands the source to compile_pdf. Exporting
 * gathers nothing anew: it compiles the book.typ left by an earlier compile or generate, so one of
 * those has to come first. PDFs are built under a temporary name and renamed into place. Reading a
 * PDF stands apart from the project and takes an absolute path.
 */
#include "output/preview/pdf.hpp"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/files.hpp"
#include "output/layout/settings.hpp"
#include "output/printable_units.hpp"
#include "output/typst/run.hpp"
#include "output/typst/source.hpp"
#include "project/names.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"

namespace voz::output {

namespace fs = std::filesystem;
namespace txt = core::txt;
using records::CompileBookPreviewResult;

namespace {

constexpr std::string_view kBuildDir = ".vozododer/build/book-preview";
constexpr std::string_view kTypstFile = ".vozododer/build/book-preview/book.typ";

struct Compiled {
  fs::path root;
  fs::path source;
  std::size_t count = 0;
  std::string title;
};

// Collects the manuscript, writes book.typ and stores the settings: what compile and
// generate share. Nothing is written when there is nothing to print.
Result<Compiled> write_book_source(std::string_view project_path, const json::Value& raw_settings,
                                   std::string_view empty_text) {
  VOZ_TRY(root, project::normalize_project_path(project_path));
  const json::Value settings = normalize_book_layout_settings(raw_settings);
  VOZ_TRY(units, gather_book_preview_units(root));
  // Stops before the build folder, book.typ or the settings are touched; each caller passes the
  // wording that fits its own command.
  if (units.empty()) return err(std::string(empty_text));
  VOZ_TRY(meta, book_preview_metadata(root));
  VOZ_TRY(source, project::project_file_path(root, kTypstFile, "Book preview path"));
  VOZ_CHECK(project::create_dir_all(source.parent_path()));
  const std::string text = compile_book_preview_typst(root, settings, units, meta.title, meta.author);
  VOZ_CHECK(core::write_file_atomic(source, text));
  // The settings are stored after the source, so a failed write of book.typ leaves the stored
  // settings as they were.
  records::SaveBookLayoutSettingsRequest save{project::path_text(root), settings};
  VOZ_CHECK(save_book_layout_settings(save));
  return Compiled{root, root / kTypstFile, units.size(), meta.title};
}

std::string lossy_trimmed(std::string_view bytes) { return std::string(txt::trim(txt::lossy_utf8(bytes))); }

// A name beside the target that Typst writes first; only a finished PDF is renamed over the
// target, so a failed run never leaves a PDF that looks current.
fs::path temporary_pdf_beside(const fs::path& target) {
  // The same folder means the same file system, which rename needs to replace the target in one
  // step. Eight characters of a UUID keep parallel runs apart, as in .1a2b3c4d.tmp.pdf.
  return target.parent_path() / ("." + project::new_uuid_v4().substr(0, 8) + ".tmp.pdf");
}

// The outcome of one Typst run. `ok` turns true only once the PDF has its final name; while it is
// false, `run` still holds the exit state and output for the error message.
struct PdfRun {
  TypstRun run;
  bool ok = false;
};

// Failure comes in two forms: an error Result when the run itself gave an error or the rename
// failed, and a PdfRun with `ok` false when Typst ran but gave no PDF. Callers must check both.
Result<PdfRun> compile_pdf(const fs::path& source, const fs::path& target, const fs::path& working_dir,
                           const fs::path& root) {
  const fs::path temp = temporary_pdf_beside(target);
  auto run = run_typst_compile(source, temp, working_dir, root);
  std::error_code ec;
  if (!run) {
    fs::remove(temp, ec);
    return err(run.error());
  }
  PdfRun out{std::move(run).value(), false};
  if (out.run.exited && out.run.exit_code == 0) {
    struct stat st {};
    // lstat, so that a link at the temporary name does not count as a PDF. A zero exit without a
    // regular file becomes exit code 1 with a note in stderr, and callers report it like other
    // failed runs.
    if (::lstat(temp.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      out.run.exited = true;
      out.run.exit_code = 1;
      out.run.stderr_bytes += "\nTypst reported success but wrote no PDF file.";
      return out;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
      // errno is saved first, since removing the temporary file may change it.
      const int e = errno;
      fs::remove(temp, ec);
      return err(core::os_error_text(e));
    }
    out.ok = true;
  } else {
    fs::remove(temp, ec);
  }
  return out;
}

std::string base64(std::string_view bytes) {
  // Base64 takes 4 characters for every 3 bytes begun: 4 bytes give 4 * ((4 + 2) / 3) = 8, and no
  // bytes give 0. EVP_EncodeBlock also writes a closing NUL, which lands on the string's own
  // terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace

Result<CompileBookPreviewResult> compile_book_preview(const records::CompileBookPreviewRequest& request) {
  VOZ_TRY(compiled,
          write_book_source(request.projectPath, request.settings,
                            "No manuscript content found. Add chapters or scenes before previewing the book."));
  return CompileBookPreviewResult{project::path_text(compiled.source), compiled.count, compiled.title};
}

Result<records::GenerateBookPreviewPdfResult> generate_book_preview_pdf(
    const records::GenerateBookPreviewPdfRequest& request) {
  VOZ_TRY(compiled,
          write_book_source(request.projectPath, request.settings,
                            "No manuscript content found. Add chapters or scenes before generating a book preview."));
  const fs::path& root = compiled.root;
  fs::path target;
  if (request.exportPdf) {
    VOZ_TRY(exports, project::project_file_path(root, "exports", "Exports path"));
    VOZ_CHECK(project::create_dir_all(exports));
    target = project::unique_file_destination_path(exports, "book-preview.pdf");
  } else {
    // The preview has one fixed name, so a successful run replaces the PDF of the run before.
    target = root / kBuildDir / "book-preview.pdf";
  }
  VOZ_TRY(pdf, compile_pdf(compiled.source, target, root / kBuildDir, root));
  const std::string out = lossy_trimmed(pdf.run.stdout_bytes);
  const std::string errs = lossy_trimmed(pdf.run.stderr_bytes);
  if (!pdf.ok) return err(format_typst_failure(compiled.source, target, pdf.run.exited, pdf.run.exit_code, out, errs));
  records::GenerateBookPreviewPdfResult r;
  r.typstPath = project::path_text(compiled.source);
  r.pdfPath = project::path_text(target);
  r.stdout_text = out;
  r.stderr_text = errs;
  r.exitCode = 0;
  r.manuscriptCount = compiled.count;
  r.title = compiled.title;
  r.message = "Book preview generated successfully. PDF written to " + r.pdfPath + ".";
  return r;
}

Result<records::ExportBookPreviewPdfResult> export_book_preview_pdf(
    const records::ExportBookPreviewPdfRequest& request) {
  VOZ_TRY(root, project::normalize_project_path(request.projectPath));
  const fs::path source = root / kTypstFile;
  struct stat st {};
  // stat follows links, so resolves_inside has to confirm that the source really lies within the
  // project.
  if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !project::resolves_inside(root, source))
    return err("Book preview has not been generated yet. Generate the preview PDF before exporting.");
  fs::path target;
  if (request.outputPath && !txt::trim(*request.outputPath).empty()) {
    // a relative target is taken from the book folder, for Typst and for the folder alike
    target = project::expand_tilde(*request.outputPath);
    if (target.is_relative()) target = root / target;
  } else {
    VOZ_TRY(exports, project::project_file_path(root, "exports", "Exports path"));
    // Without a chosen path the name is fixed, and a later export replaces the earlier
    // interior.pdf.
    target = exports / "interior.pdf";
  }
  if (target.has_parent_path()) VOZ_CHECK(project::create_dir_all(target.parent_path()));
  VOZ_TRY(pdf, compile_pdf(source, target, source.parent_path(), root));
  if (!pdf.ok) {
    std::string text = "PDF export failed. " + lossy_trimmed(pdf.run.stderr_bytes);
    if (const std::string out = lossy_trimmed(pdf.run.stdout_bytes); !out.empty()) text += "\n" + out;
    return err(std::move(text));
  }
  return records::ExportBookPreviewPdfResult{project::path_text(target)};
}

Result<std::string> read_pdf_file(const records::ReadPdfFileRequest& request) {
  const fs::path path(request.path);
  if (!path.is_absolute()) return err("PDF path must be absolute.");
  if (txt::ascii_lower(path.extension().native()) != ".pdf") return err("Not a PDF file: " + request.path);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return err("PDF file not found: " + request.path);
  VOZ_TRY(bytes, core::read_file(path));
  return base64(bytes);
}

}  // namespace voz::output
