// The PDF commands end to end through the command runner: real PDFs from the bundled Typst
// launcher read back with poppler, and the runner's errors for a missing, failing or slow
// Typst, an export before any preview and the PDF reader's refusals.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "output/layout/settings.hpp"
#include "tests/output/fixture.hpp"
#include "tests/support/test_paths.hpp"

namespace voz::output {
namespace {

namespace fs = std::filesystem;

using json::Value;
using otest::Book;
using otest::shell_word;

const std::string kLauncherDir = std::string(VOZ_SOURCE_DIR) + "/output/typst/launcher";

bool launcher_ready() {
  return fs::exists(fs::path(kLauncherDir) / "node_modules/@myriaddreamin/typst-ts-node-compiler");
}

// A folder holding one executable `typst` script, to stand in for the program.
std::string fake_typst(const Book& book, const std::string& script) {
  const fs::path dir = book.home.root / "fake-bin";
  otest::write_text(dir / "typst", "#!/bin/sh\n" + script);
  ::chmod((dir / "typst").c_str(), 0755);
  return dir.string();
}

// Search path for the runs: the fake folder (or none) and the system folders without any typst.
std::string env_with(const std::string& first_dir, bool launcher) {
  std::string path = (first_dir.empty() ? "" : first_dir + ":") + "/usr/bin:/bin";
  return "PATH=" + shell_word(path) + " VOZODODER_TYPST_LAUNCHER_DIR=" + (launcher ? shell_word(kLauncherDir) : "''");
}

std::string pdf_text(const Book& book, const fs::path& pdf) {
  return otest::shell("pdftotext -layout " + shell_word(pdf.string()) + " -", book.home.root).out;
}

TEST(BookPdf, GenerateWritesARealPdfOfTheBook) {
  ASSERT_TRUE(launcher_ready()) << "the Typst launcher's package is not installed: run scripts/install-deps.sh";
  Book book;
  otest::write_lighthouse_book(book);
  const Value settings = json::parse(R"({"sceneBreak": {"style": "custom", "customText": "~ ~ ~"}})").value();
  auto r = book.invoke_request("generate_book_preview_pdf", Value{{"settings", settings}}, env_with("", true));
  ASSERT_EQ(r.status, 0) << r.err;
  const Value v = json::parse(r.out).value();
  const fs::path pdf = book.root / ".vozododer/build/book-preview/book-preview.pdf";
  EXPECT_EQ(v["pdfPath"], pdf.string());
  EXPECT_EQ(v["typstPath"], (book.root / ".vozododer/build/book-preview/book.typ").string());
  EXPECT_EQ(v["exitCode"], 0);
  EXPECT_EQ(v["manuscriptCount"], 6);
  EXPECT_EQ(v["title"], "The Lighthouse Keeper");
  EXPECT_EQ(v["message"], "Book preview generated successfully. PDF written to " + pdf.string() + ".");
  EXPECT_EQ(v["stdout"], "");
  EXPECT_NE(v["stderr"].get<std::string>().find("unknown font family: georgia"), std::string::npos) << v["stderr"];
  // keys in the record's order
  EXPECT_EQ(r.out.substr(0, 13), "{\"typstPath\":");

  const std::string text = pdf_text(book, pdf);
  for (const char* expected : {"The Lighthouse Keeper", "Mara Quill", "Contents", "Part One", "Chapter 1", "The Storm",
                               "Chapter 2", "Homecoming", "Afterword", "~", "Morning came grey.", "Bold stays.",
                               "The old city", "seen from the tower", "Missing image asset: images/nowhere.png",
                               "Missing image asset: https://example.com/a.png", "Placed", "Keep the light."})
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
  // the contents list the chapters with page numbers
  const std::string contents = text.substr(text.find("Contents"), 400);
  EXPECT_NE(contents.find("Chapter 2"), std::string::npos) << contents;
  // images are embedded (pdfimages lists them)
  const std::string images = otest::shell("pdfimages -list " + shell_word(pdf.string()), book.home.root).out;
  EXPECT_GE(std::count(images.begin(), images.end(), '\n'), 3) << images;
  // the page size of the 6x9 trim: 432 x 648 points
  const std::string info = otest::shell("pdfinfo " + shell_word(pdf.string()), book.home.root).out;
  EXPECT_NE(info.find("432 x 648 pts"), std::string::npos) << info;
  EXPECT_NE(info.find("Title:           The Lighthouse Keeper"), std::string::npos) << info;

  // export runs Typst again on the same source; exports/ is created
  auto e = book.invoke_request("export_book_preview_pdf", Value{{"outputPath", "   "}}, env_with("", true));
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(json::parse(e.out).value(), (Value{{"pdfPath", (book.root / "exports/interior.pdf").string()}}));
  EXPECT_NE(pdf_text(book, book.root / "exports/interior.pdf").find("Homecoming"), std::string::npos);

  // a relative target is taken from the book folder
  e = book.invoke_request("export_book_preview_pdf", Value{{"outputPath", "print/final.pdf"}}, env_with("", true));
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_TRUE(book.exists("print/final.pdf"));

  // read_pdf_file hands the bytes over as Base64
  auto read = book.invoke("read_pdf_file", Value{{"request", {{"path", pdf.string()}}}});
  ASSERT_EQ(read.status, 0) << read.err;
  const std::string b64 = json::parse(read.out).value().get<std::string>();
  otest::write_text(book.home.root / "b64.txt", b64);
  const auto decoded = otest::shell("base64 -d " + shell_word((book.home.root / "b64.txt").string()) + " | cmp - " +
                                        shell_word(pdf.string()) + " && echo same",
                                    book.home.root);
  EXPECT_EQ(decoded.out, "same\n") << decoded.err;
}

// One line of a page as poppler lays out the PDF's text: its box (y grows down the page) and
// its words.
struct PdfLine {
  int page = 0;
  double y_min = 0, y_max = 0;
  std::string words;
};

std::string xml_attribute(const std::string& tag, const std::string& name) {
  const std::size_t at = tag.find(" " + name + "=\"");
  if (at == std::string::npos) return "";
  const std::size_t start = at + name.size() + 3;
  return tag.substr(start, tag.find('"', start) - start);
}

std::vector<PdfLine> pdf_lines(const Book& book, const fs::path& pdf) {
  const std::string xml =
      otest::shell("pdftotext -bbox-layout " + shell_word(pdf.string()) + " -", book.home.root).out;
  std::vector<PdfLine> lines;
  int page = 0;
  for (std::size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
    const std::size_t end = xml.find('>', at);
    const std::string tag = xml.substr(at, end - at);
    if (tag.starts_with("<page ")) {
      ++page;
    } else if (tag.starts_with("<line ")) {
      lines.push_back({page, std::stod(xml_attribute(tag, "yMin")), std::stod(xml_attribute(tag, "yMax")), ""});
    } else if (tag.starts_with("<word ") && !lines.empty()) {
      if (!lines.back().words.empty()) lines.back().words += ' ';
      lines.back().words += xml.substr(end + 1, xml.find('<', end) - end - 1);
    }
  }
  return lines;
}

// Lines of one page that are printed into each other: the rows of a page (lines side by side
// make one row) in order down the page, and each row's box against the one above it. Lines of
// one paragraph touch by a hair, as the font's ascent and descent exceed the line spacing;
// more than a fifth of a line is text printed over text.
std::vector<std::string> overprinted_lines(const std::vector<PdfLine>& lines) {
  std::vector<PdfLine> sorted = lines;
  std::stable_sort(sorted.begin(), sorted.end(), [](const PdfLine& a, const PdfLine& b) {
    return a.page != b.page ? a.page < b.page : a.y_min < b.y_min;
  });
  std::vector<PdfLine> rows;
  for (const PdfLine& l : sorted) {
    if (!rows.empty() && rows.back().page == l.page && l.y_min - rows.back().y_min < 1.0) {
      rows.back().y_max = std::max(rows.back().y_max, l.y_max);
      rows.back().words += " | " + l.words;
    } else {
      rows.push_back(l);
    }
  }
  std::vector<std::string> out;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const PdfLine& above = rows[i - 1];
    const PdfLine& below = rows[i];
    if (above.page != below.page) continue;
    const double overlap = above.y_max - below.y_min;
    const double height = std::min(above.y_max - above.y_min, below.y_max - below.y_min);
    if (overlap > 0.2 * height) out.push_back("\"" + above.words + "\" over \"" + below.words + "\"");
  }
  return out;
}

// The book as the default layout prints it: no line is set into another, whether within a
// paragraph, from one paragraph to the next, between a chapter's number and its title, or
// from a figure's caption to the text after it.
TEST(BookPdf, DefaultLayoutKeepsEveryLineApart) {
  ASSERT_TRUE(launcher_ready()) << "the Typst launcher's package is not installed: run scripts/install-deps.sh";
  Book book;
  book.write("book.md", "---\ntitle: Salt Roads\nauthor_name: Ines Varga\n---\n# Salt Roads\n");
  std::string body;
  for (const char* first : {"Quietly", "Gently", "Slowly"})
    body += std::string(first) +
            " the keeper climbed the stairs, counting each step as his father had taught him, and the "
            "lamp above him turned its long arm over the water and the rocks below.\n\n";
  body += "![The old city|2in](images/map.png)\n\nAfter the figure, the road went on.\n\nThe last line.\n";
  book.unit("manuscript/chapter-1.md", "chapter", 1000, body, "The Storm");
  fs::create_directories(book.root / "manuscript/images");
  fs::copy_file(fs::path(VOZ_SOURCE_DIR) / "tests/output/data/map.png", book.root / "manuscript/images/map.png");

  auto r = book.invoke_request("generate_book_preview_pdf", Value{{"settings", default_book_layout_settings()}},
                               env_with("", true));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = pdf_lines(book, book.root / ".vozododer/build/book-preview/book-preview.pdf");
  std::string all;
  for (const auto& l : lines) all += l.words + "\n";
  for (const char* expected : {"Chapter 1", "The Storm", "Quietly", "Gently", "Slowly", "The old city", "After the"})
    ASSERT_NE(all.find(expected), std::string::npos) << expected << " in\n" << all;
  EXPECT_EQ(overprinted_lines(lines), std::vector<std::string>{}) << all;
}

// Emphasis prints in italics and strong emphasis in bold, without their asterisks; each list
// item has a line of its own; the title page names the author the book form wrote; and text
// that looks like Typst code or markup is printed as written.
TEST(BookPdf, EmphasisListsAuthorAndHostileText) {
  ASSERT_TRUE(launcher_ready()) << "the Typst launcher's package is not installed: run scripts/install-deps.sh";
  Book book;
  book.write("book.md", "---\ntitle: Salt Roads\nauthor_name: Ines Varga\n---\n# Salt Roads\n");
  const std::string hostile[] = {
      R"("quoted")", R"(back\slash)", "#set text(red)", "] [ ]", "$x^2$", "#emph[y]", "<lbl> @ref",
      "#read(\"/etc/passwd\")", "*kept*", R"(it "#x" ])",
  };
  book.unit("manuscript/chapter-1.md", "chapter", 1000,
            "She came home *every single evening*, **shaking**, and sat down.\n\n"
            "Pack these:\n\n- salt\n- lamp oil\n- rope\n\n"
            "Odd: \"quoted\" back\\slash #set text(red) ] [ ] $x^2$ #emph[y] <lbl> @ref\n\n"
            "More: #read(\"/etc/passwd\") \\*kept\\* and *it \"#x\" ]*.\n",
            "One");
  const Value settings = json::parse(R"({"typography": {"textAlign": "left"}})").value();
  auto r = book.invoke_request("generate_book_preview_pdf", Value{{"settings", settings}}, env_with("", true));
  ASSERT_EQ(r.status, 0) << r.err;
  const fs::path pdf = book.root / ".vozododer/build/book-preview/book-preview.pdf";
  const std::string text = otest::shell("pdftotext " + shell_word(pdf.string()) + " -", book.home.root).out;

  for (const char* shown : {"every single evening", "shaking", "Ines Varga"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << " in\n" << text;
  for (const char* hidden : {"*every", "evening*", "**"})
    EXPECT_EQ(text.find(hidden), std::string::npos) << hidden << " in\n" << text;
  for (const std::string& written : hostile)
    EXPECT_NE(text.find(written), std::string::npos) << written << " in\n" << text;
  EXPECT_EQ(text.find("root:"), std::string::npos) << "no file was read into the book";

  // one line per item
  std::vector<std::string> item_lines;
  for (const auto& l : pdf_lines(book, pdf))
    if (l.words.find("salt") != std::string::npos || l.words.find("lamp") != std::string::npos ||
        l.words.find("rope") != std::string::npos)
      item_lines.push_back(l.words);
  EXPECT_EQ(item_lines, (std::vector<std::string>{"\xE2\x80\xA2 salt", "\xE2\x80\xA2 lamp oil", "\xE2\x80\xA2 rope"}));

  // an italic face is in the PDF (the title page and headings already bring a bold one)
  const std::string fonts = otest::shell("pdffonts " + shell_word(pdf.string()), book.home.root).out;
  EXPECT_NE(fonts.find("Italic"), std::string::npos) << fonts;
  const std::string info = otest::shell("pdfinfo " + shell_word(pdf.string()), book.home.root).out;
  EXPECT_NE(info.find("Author:          Ines Varga"), std::string::npos) << info;
}

TEST(BookPdf, ExportPdfTakesAFreeNameInExports) {
  Book book;
  book.unit("manuscript/chapter-1.md", "chapter", 1, "Words.\n", "One");
  book.write("exports/book-preview.pdf", "old");
  // a stand-in Typst that writes its target, to check the arguments and the naming
  const std::string dir =
      fake_typst(book, "echo \"$@\" > \"$HOME/args.txt\"; printf '%%PDF-1.7 fake' > \"$5\"; echo done\n");
  auto r = book.invoke_request("generate_book_preview_pdf", Value{{"settings", nullptr}, {"exportPdf", true}},
                               env_with(dir, false) + " HOME=" + shell_word(book.home.root.string()));
  ASSERT_EQ(r.status, 0) << r.err;
  const Value v = json::parse(r.out).value();
  EXPECT_EQ(v["pdfPath"], (book.root / "exports/book-preview-2.pdf").string());
  EXPECT_EQ(v["stdout"], "done");
  EXPECT_EQ(book.read("exports/book-preview-2.pdf"), "%PDF-1.7 fake");
  EXPECT_EQ(book.read("exports/book-preview.pdf"), "old");
  const std::string args = book.home.root.string() + "/args.txt";
  const std::string given = otest::read_text(args);
  EXPECT_EQ(given.substr(0, given.find(' ', 15)), "compile --root " + book.path());
  // Typst wrote a temporary name beside the target, renamed once it succeeded
  EXPECT_NE(given.find(book.path() + "/.vozododer/build/book-preview/book.typ " + book.path() + "/exports/."),
            std::string::npos)
      << given;
  // nothing but the finished PDFs is left in exports/
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(book.root / "exports")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"book-preview-2.pdf", "book-preview.pdf"}));
}

TEST(BookPdf, RunnerErrors) {
  Book book;
  book.unit("manuscript/chapter-1.md", "chapter", 1, "Words.\n", "One");

  // no typst anywhere: generate and export fail, compile still works
  auto r = book.invoke_request("generate_book_preview_pdf", Value{{"settings", Value::object()}}, env_with("", false));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Typst CLI is required to generate preview PDFs. Install it with: brew install typst\n");
  r = book.invoke_request("export_book_preview_pdf", Value::object(), env_with("", false));
  EXPECT_EQ(r.err, "Typst CLI is required to generate preview PDFs. Install it with: brew install typst\n");
  r = book.invoke_request("compile_book_preview", Value{{"settings", Value::object()}}, env_with("", false));
  EXPECT_EQ(r.status, 0) << r.err;

  // a failing Typst: its exit code and both outputs, and no PDF left behind
  const fs::path source = book.root / ".vozododer/build/book-preview/book.typ";
  const fs::path preview = book.root / ".vozododer/build/book-preview/book-preview.pdf";
  book.write(".vozododer/build/book-preview/book-preview.pdf", "earlier preview");
  const std::string failing =
      fake_typst(book, "echo partial > \"$5\"; echo 'compiling'; echo 'error: boom' >&2; exit 3\n");
  r = book.invoke_request("generate_book_preview_pdf", Value{{"settings", Value::object()}}, env_with(failing, false));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Typst CLI failed.\nExit code: 3\nGenerated Typst: " + source.string() +
                       "\nTarget PDF: " + preview.string() + "\nstdout:\ncompiling\nstderr:\nerror: boom\n");
  EXPECT_EQ(book.read(".vozododer/build/book-preview/book-preview.pdf"), "earlier preview");
  std::size_t files = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(preview.parent_path())) ++files;
  EXPECT_EQ(files, 2u);  // book.typ and the earlier preview only

  r = book.invoke_request("export_book_preview_pdf", Value{{"outputPath", nullptr}}, env_with(failing, false));
  EXPECT_EQ(r.err, "PDF export failed. error: boom\ncompiling\n");
  EXPECT_FALSE(book.exists("exports/interior.pdf"));

  // only error output, then nothing at all
  const std::string quiet = fake_typst(book, "exit 1\n");
  r = book.invoke_request("generate_book_preview_pdf", Value{{"settings", Value::object()}}, env_with(quiet, false));
  EXPECT_EQ(r.err, "Typst CLI failed.\nExit code: 1\nGenerated Typst: " + source.string() +
                       "\nTarget PDF: " + preview.string() + "\n");

  // killed by a signal, and stopped at the time limit
  const std::string killed = fake_typst(book, "kill -9 $$\n");
  r = book.invoke_request("generate_book_preview_pdf", Value{{"settings", Value::object()}}, env_with(killed, false));
  EXPECT_NE(r.err.find("Exit code: unknown\n"), std::string::npos) << r.err;
  const std::string slow = fake_typst(book, "sleep 30\n");
  r = book.invoke_request("generate_book_preview_pdf", Value{{"settings", Value::object()}},
                          env_with(slow, false) + " VOZODODER_TYPST_TIMEOUT_SECONDS=1");
  EXPECT_EQ(r.err, "Typst CLI failed.\nExit code: unknown\nGenerated Typst: " + source.string() + "\nTarget PDF: " +
                       preview.string() + "\n\nstderr:\nTypst did not finish within 1 seconds and was stopped.\n");

  // a program that is there but cannot be started
  const std::string broken = fake_typst(book, "");
  otest::write_text(fs::path(broken) / "typst", std::string("\x7f"
                                                            "ELF garbage",
                                                            12));
  r = book.invoke_request("generate_book_preview_pdf", Value{{"settings", Value::object()}}, env_with(broken, false));
  EXPECT_EQ(r.err, "Could not start Typst CLI.\nGenerated Typst: " + source.string() +
                       "\nDetails: Exec format error (os error 8)\n");
}

TEST(BookPdf, TheLauncherStandsInOnlyForAnOldSystemTypst) {
  ASSERT_TRUE(launcher_ready()) << "the Typst launcher's package is not installed: run scripts/install-deps.sh";
  Book book;
  book.unit("manuscript/chapter-1.md", "chapter", 1, "Words.\n", "One");
  for (const char* version : {"0.10.0", "0.13.1"}) {
    const std::string dir = fake_typst(book, std::string("[ \"$1\" = --version ] && { echo 'typst ") + version +
                                                 " (abc)'; exit 0; }\nprintf 'system' > \"$5\"\n");
    auto r =
        book.invoke_request("generate_book_preview_pdf", Value{{"settings", Value::object()}}, env_with(dir, true));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string pdf = book.read(".vozododer/build/book-preview/book-preview.pdf");
    if (std::string(version) == "0.10.0")
      EXPECT_EQ(pdf.substr(0, 5), "%PDF-") << "an old system Typst gives way to the launcher";
    else
      EXPECT_EQ(pdf, "system") << "a recent system Typst is used";
  }
}

TEST(BookPdf, NothingToPrintAndNoPreviewYet) {
  Book book;
  book.unit("manuscript/chapter-1.md", "chapter", 1, "Words.\n", "One", /*included=*/false);
  auto r = book.invoke_request("compile_book_preview", Value{{"settings", Value::object()}});
  EXPECT_EQ(r.err, "No manuscript content found. Add chapters or scenes before previewing the book.\n");
  r = book.invoke_request("generate_book_preview_pdf", Value{{"settings", Value::object()}});
  EXPECT_EQ(r.err, "No manuscript content found. Add chapters or scenes before generating a book preview.\n");
  EXPECT_FALSE(book.exists(".vozododer"));
  r = book.invoke_request("export_book_preview_pdf", Value::object());
  EXPECT_EQ(r.err, "Book preview has not been generated yet. Generate the preview PDF before exporting.\n");
  r = book.invoke_request("generate_book_preview_pdf", Value{{"settings", Value::object()}, {"exportPdf", "true"}});
  EXPECT_EQ(r.err,
            "invalid args `request` for command `generate_book_preview_pdf`: invalid type: string \"true\", "
            "expected a boolean\n");
  r = book.invoke_request("generate_book_preview_pdf", Value{{"settings", Value::object()}, {"exportPdf", nullptr}});
  EXPECT_EQ(r.err,
            "invalid args `request` for command `generate_book_preview_pdf`: invalid type: null, expected a boolean\n");
}

// A backslash in an image reference reads as "/" and an image Typst could not be given counts
// as missing, so the book still prints; a chapter that is not UTF-8 fails naming its file.
TEST(BookPdf, OddSourcesKeepThePdfOrNameTheFile) {
  ASSERT_TRUE(launcher_ready()) << "the Typst launcher's package is not installed: run scripts/install-deps.sh";
  const fs::path png = fs::path(VOZ_SOURCE_DIR) / "tests/output/data/map.png";
  const struct {
    const char* name;
    std::string body;
    std::string expect;  // in the PDF's text, or the error
    bool ok;
  } cases[] = {
      {"backslash reference to a file named with one", "Before.\n\n![Weird](we\\ird.png)\n\nAfter.\n",
       "Missing image asset: we/ird.png", true},
      // found under its folder: no notice ("!" expects the text absent)
      {"backslash reference to a file in a folder", "Before.\n\n![Sub](maps\\map.png)\n\nAfter.\n",
       "!Missing image asset", true},
      {"chapter not UTF-8", "Bad \xff\xfe bytes.\n",
       "Could not read manuscript/chapter-1.md: stream did not contain valid UTF-8", false},
  };
  for (const auto& c : cases) {
    Book book;
    book.write("book.md", "---\ntitle: Odd\n---\n# Odd\n");
    book.unit("manuscript/chapter-1.md", "chapter", 1000, c.body, "One");
    fs::create_directories(book.root / "assets/images/maps");
    fs::copy_file(png, book.root / "assets/images/we\\ird.png");
    fs::copy_file(png, book.root / "assets/images/maps/map.png");
    auto r = book.invoke_request("generate_book_preview_pdf", Value{{"settings", Value::object()}}, env_with("", true));
    if (!c.ok) {
      EXPECT_NE(r.err.find(c.expect), std::string::npos) << c.name << ": " << r.err;
      continue;
    }
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    const std::string text = pdf_text(book, book.root / ".vozododer/build/book-preview/book-preview.pdf");
    if (c.expect.front() == '!')
      EXPECT_EQ(text.find(c.expect.substr(1)), std::string::npos) << c.name << ": " << text;
    else
      EXPECT_NE(text.find(c.expect), std::string::npos) << c.name << ": " << text;
  }
}

TEST(BookPdf, ReadPdfFileRefusals) {
  Book book;
  book.write("manual.PDF", "%PDF-1.4\n");
  book.write("notes.txt", "x");
  fs::create_directories(book.root / "folder.pdf");
  auto read = [&](const std::string& path) {
    return book.invoke("read_pdf_file", Value{{"request", {{"path", path}}}});
  };
  auto r = read((book.root / "manual.PDF").string());
  EXPECT_EQ(r.out, "\"JVBERi0xLjQK\"\n");
  EXPECT_EQ(read((book.root / "notes.txt").string()).err,
            "Not a PDF file: " + (book.root / "notes.txt").string() + "\n");
  EXPECT_EQ(read("manual.PDF").err, "PDF path must be absolute.\n");
  EXPECT_EQ(read((book.root / "gone.pdf").string()).err,
            "PDF file not found: " + (book.root / "gone.pdf").string() + "\n");
  EXPECT_EQ(read((book.root / "folder.pdf").string()).err,
            "PDF file not found: " + (book.root / "folder.pdf").string() + "\n");
  EXPECT_EQ(book.invoke("read_pdf_file", Value{{"request", {{"filePath", "/x.pdf"}}}}).err,
            "invalid args `request` for command `read_pdf_file`: missing field `path`\n");
}

}  // namespace
}  // namespace voz::output
