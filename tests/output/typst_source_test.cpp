// The generated Typst source: the golden file of a fixture book, the settings that change it,
// and the Markdown blocks, images and notices of a unit's body.
#include <gtest/gtest.h>

#include "output/layout/settings.hpp"
#include "output/typst/source.hpp"
#include "tests/output/fixture.hpp"
#include "tests/support/test_paths.hpp"

namespace voz::output {
namespace {

namespace fs = std::filesystem;

using json::Value;

// GoldenBook compares the compiled source with this file and, in update mode, writes it. It is
// built on VOZ_SOURCE_DIR rather than on the book's temporary folder, so an update lands in the
// source tree.
const fs::path kGolden = fs::path(VOZ_SOURCE_DIR) / "tests/output/data/lighthouse.typ";

// Stores one layout through the upsert_image_layout command, so the golden book covers the
// stored-layout path as well as plain images. ASSERT_TRUE returns from this helper alone: after a
// failure here GoldenBook still runs on, and its later mismatches may be mere consequences of this
// one.
void add_layout(const otest::Book& book) {
  auto r = testing::call("upsert_image_layout", Value{{"request",
                                                       {{"projectPath", book.path()},
                                                        {"documentPath", "manuscript/chapter-2.md"},
                                                        {"imageSrc", "images/map.png"},
                                                        {"imageAlt", "Placed"},
                                                        {"sizePreset", "medium"},
                                                        {"alignment", "right"},
                                                        {"caption", "The lamp room"}}}}
                                                    .dump());
  ASSERT_TRUE(r.ok) << r.payload;
}

// Runs the whole command rather than the source writer alone: the fixture book is written, the
// layout is stored, and then the preview is compiled. The layout has to come before the compile
// request, because the source is written during that request and read back from disk straight
// after it.
TEST(TypstSource, GoldenBook) {
  otest::Book book;
  otest::write_lighthouse_book(book);
  add_layout(book);
  auto r = book.request("compile_book_preview", Value{{"settings", default_book_layout_settings()}});
  ASSERT_TRUE(r.ok) << r.payload;
  const Value v = r.value();
  EXPECT_EQ(v["typstPath"], (book.root / ".vozododer/build/book-preview/book.typ").string());
  EXPECT_EQ(v["manuscriptCount"], 6);
  EXPECT_EQ(v["title"], "The Lighthouse Keeper");
  const std::string source = book.read(".vozododer/build/book-preview/book.typ");
  // Setting the variable to any value, even an empty one, rewrites the golden file. The comparison
  // below then reads back what was just written and passes, so an update run proves nothing about
  // the output; look at the changed golden file before keeping it.
  if (std::getenv("VOZ_UPDATE_GOLDEN")) otest::write_text(kGolden, source);
  EXPECT_EQ(source, otest::read_text(kGolden));
  // the settings were stored, normalised
  EXPECT_EQ(json::parse(book.read(".vozododer/layout-settings.json")).value(),
            normalize_book_layout_settings(default_book_layout_settings()));
}

// The source of a one-unit book, with a lookup that reports no layouts.
std::string source_for(const Value& settings, std::vector<BookPreviewUnit> units, const std::string& author = "",
                       const fs::path& root = "/nonexistent") {
  // the interface sends whole objects: the case's fields over the defaults
  Value whole = default_book_layout_settings();
  // A merge patch goes down into nested objects, so a case names just the fields it changes.
  // {"typography": {"paragraphSpacingPt": 6}} leaves the rest of typography at its defaults, which
  // is why that case can still expect justify: true.
  whole.merge_patch(settings);
  // The patched settings are normalised before the writer sees them, as a caller of
  // compile_book_preview_typst is expected to do here. The default root does not exist, so a test
  // that wants an image to be found has to pass a real book folder.
  return compile_book_preview_typst(root, normalize_book_layout_settings(whole), units, "Book", author,
                                    [](std::string_view) { return std::vector<records::ImageLayout>{}; });
}

bool has(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// First checks the lines that the untouched defaults give, then changes a field or two per case
// and looks for the one fragment that should appear or vanish. Fragments are used instead of the
// full source so that a case fails for its own setting and not for an unrelated one.
TEST(TypstSource, SettingsLines) {
  const std::vector<BookPreviewUnit> one{{"T", "manuscript/a.md", "chapter", "Words.\n"}};
  const std::string plain = source_for(Value::object(), one);
  EXPECT_TRUE(has(plain,
                  "#set page(width: 6in, height: 9in, margin: (top: 0.75in, bottom: 0.75in, inside: 0.75in, "
                  "outside: 0.75in), numbering: none)\n"));
  EXPECT_TRUE(has(plain, "#set text(font: \"Georgia\", size: 11pt, fill: rgb(\"#171717\"))\n"));
  // paragraphs stand apart by at least the space between lines
  EXPECT_TRUE(has(plain, "#set par(leading: 0.45em, spacing: 0.45em, justify: true, first-line-indent: 1.25in)\n"));
  EXPECT_TRUE(has(plain, "#set document(title: \"Book\", author: \"\")\n"));
  EXPECT_FALSE(has(plain, "#v(1em)"));
  // The droplet package is imported just when drop caps are switched on; the dropCapFirstParagraph
  // case below expects the import line that must be missing here.
  EXPECT_FALSE(has(plain, "@preview/droplet"));

  // Either pointer may be null, which means that side is not checked for the case.
  struct Case {
    const char* settings;
    const char* present;
    const char* absent;
  };
  // Leading is the line height less one, with a floor of zero: 1 and 0.9 both give 0em. Paragraph
  // spacing of 6pt is added to the leading and turns the first-line indent off. The first family
  // in the font list wins, and a blank first entry gives Times New Roman. Changing the margin unit
  // to mm converts nothing, so the untouched bottom margin of 0.75 becomes 0.75mm. With page
  // numbers off or of style none, the page counter is not reset either.
  const Case cases[] = {
      {R"({"typography": {"paragraphSpacingPt": 6}})", "spacing: 0.45em + 6pt, justify: true, first-line-indent: 0in)", nullptr},
      {R"({"typography": {"lineHeight": 1}})", "#set par(leading: 0em, spacing: 0em, justify", nullptr},
      {R"({"typography": {"bodyFontFamily": "\"Palatino\", Georgia, serif"}})", "#set text(font: \"Palatino\",",
       nullptr},
      {R"({"typography": {"bodyFontFamily": " , serif"}})", "#set text(font: \"Times New Roman\",", nullptr},
      {R"({"typography": {"textAlign": "left", "lineHeight": 0.9, "fontSizePt": 10.5}})", "size: 10.5pt",
       "justify: true"},
      {R"({"typography": {"lineHeight": 0.9}})", "#set par(leading: 0em,", nullptr},
      {R"({"trimSizePreset": "a5", "margins": {"unit": "mm", "top": 20}})",
       "#set page(width: 148mm, height: 210mm, margin: (top: 20mm, bottom: 0.75mm,", nullptr},
      {R"({"tableOfContents": {"enabled": false}})", "]\n#pagebreak()\n\n#set page(numbering: \"1\"", "#{"},
      {R"({"tableOfContents": {"showPageNumbers": false}})", "it.indented(it.prefix(), it.body())", "it.inner()"},
      {R"({"pageNumbers": {"enabled": false}})", "#set page(numbering: none)\n#v(", "#counter(page).update(1)"},
      {R"({"pageNumbers": {"style": "none"}})", "#set page(numbering: none)\n", "#counter(page).update(1)"},
      {R"({"pageNumbers": {"style": "top-outside"}})",
       "#set page(numbering: \"1\", header: context if calc.odd(here().page()) { "
       "align(right)[#counter(page).display(\"1\")] } "
       "else { align(left)[#counter(page).display(\"1\")] })\n#counter(page).update(1)\n\n",
       nullptr},
      {R"({"pageNumbers": {"style": "bottom-outside"}})", "#set page(numbering: \"1\", footer: context if", nullptr},
      {R"({"chapters": {"dropCapFirstParagraph": true}})",
       "#import \"@preview/droplet:0.3.1\": dropcap\n#let vozododer-text", nullptr},
      {R"({"chapters": {"showChapterTitle": false}})", nullptr, "Chapter 1"},
      {R"({"chapters": {"showChapterNumber": false}})",
       "#align(center)[#text(size: 16pt, weight: \"bold\")[#vozododer-text(\"T\")]]", "Chapter 1"},
  };
  for (const Case& c : cases) {
    const std::string s = source_for(json::parse(c.settings).value(), one);
    // The null test has to come first: has() takes std::string, and building one from a null
    // pointer is undefined.
    if (c.present) {
      EXPECT_TRUE(has(s, c.present)) << c.settings << "\n" << s;
    }
    if (c.absent) {
      EXPECT_FALSE(has(s, c.absent)) << c.settings << "\n" << s;
    }
  }
}

TEST(TypstSource, OpeningsBreaksAndNumbering) {
  // The order of the units matters. Numbers count chapters by position, so the leading scene takes
  // none and "Chapter 4: The Storm" is printed as Chapter 1 with the title The Storm. Its body
  // opens with a heading that repeats the chapter number, and that heading is dropped. The
  // untitled second chapter gets its number and no title line, the part has a heading without a
  // body, and the dedication opens like a chapter but takes no number.
  const std::vector<BookPreviewUnit> units{
      {"Arrival", "manuscript/s0.md", "scene", "Opening scene.\n"},
      {"Chapter 4: The Storm", "manuscript/c1.md", "chapter", "# Chapter 1\n\nRain.\n"},
      {"", "manuscript/c2.md", "chapter", "Sun.\n"},
      {"Night", "manuscript/s1.md", "scene", "Stars.\n"},
      {"Part Two", "manuscript/p2.md", "part", ""},
      {"", "manuscript/dedication.md", "dedication", "For M.\n"},
  };
  // right-page is what turns the page breaks into pagebreak(to: "odd"). With chapters and acts
  // both left out of the contents, their headings carry outlined: false.
  const std::string s = source_for(json::parse(R"({"chapters": {"startBehavior": "right-page"},
      "tableOfContents": {"includeChapters": false, "includeActs": false}})")
                                       .value(),
                                   units);
  // Cuts off the preamble and contents, so the exact comparison covers just the units. Should the
  // counter reset be missing, find gives npos and substr throws std::out_of_range, which fails the
  // test here instead of at the comparison.
  const std::string units_part = s.substr(s.find("#counter(page).update(1)"));
  EXPECT_EQ(
      units_part,
      "#counter(page).update(1)\n\n"
      "#vozododer-scene-break(\"* * *\")\n\n#par[#vozododer-text(\"Opening scene.\")]\n\n\n"
      "#pagebreak(to: \"odd\")\n#v(0pt)\n#heading(level: 1, outlined: false)[#vozododer-text(\"Chapter 1\")]\n"
      "#align(center)[#text(size: 16pt, weight: \"bold\")[#vozododer-text(\"The Storm\")]]\n\n#v(18pt)\n\n"
      "#par[#vozododer-text(\"Rain.\")]\n\n\n"
      "#pagebreak(to: \"odd\")\n#v(0pt)\n#heading(level: 1, outlined: false)[#vozododer-text(\"Chapter "
      "2\")]\n\n#v(18pt)\n\n"
      "#par[#vozododer-text(\"Sun.\")]\n\n\n"
      "#vozododer-scene-break(\"* * *\")\n\n#par[#vozododer-text(\"Stars.\")]\n\n\n"
      "#pagebreak(to: \"odd\")\n#heading(level: 1, outlined: false)[#vozododer-text(\"Part Two\")]\n\n\n"
      "#pagebreak(to: \"odd\")\n#v(0pt)\n#heading(level: 1, outlined: false)[#vozododer-text(\"\")]\n\n#v(18pt)\n\n"
      "#par[#vozododer-text(\"For M.\")]\n\n\n");

  // scene break styles
  const std::vector<BookPreviewUnit> scene{{"S", "manuscript/s.md", "scene", "x\n"}};
  // The blank-line style writes plain vertical space and does not call the scene break function at
  // all.
  EXPECT_TRUE(has(source_for(json::parse(R"({"sceneBreak": {"style": "blank-line"}})").value(), scene),
                  "#counter(page).update(1)\n\n#v(1.2em)\n\n#par"));
  // Custom text keeps its outer spaces: " ~ " arrives unchanged.
  EXPECT_TRUE(has(source_for(json::parse(R"({"sceneBreak": {"style": "custom", "customText": " ~ "}})").value(), scene),
                  "#vozododer-scene-break(\" ~ \")\n\n"));
  // Custom text made of spaces alone counts as unset and falls back to the three asterisks.
  EXPECT_TRUE(has(source_for(json::parse(R"({"sceneBreak": {"style": "custom", "customText": "  "}})").value(), scene),
                  "#vozododer-scene-break(\"* * *\")\n\n"));
}

// The converted body of one scene unit (after the scene break).
std::string body_of(const std::string& body, const std::string& type = "scene", const Value& settings = Value::object(),
                    const fs::path& root = "/nonexistent", const std::string& path = "manuscript/s.md") {
  // The unit is always titled T, and the author is left empty, so the sole differences between
  // calls are the body, type, path, settings and root.
  const std::string s = source_for(settings, {{"T", path, type, body}}, "", root);
  // The marker is the last thing written before the body. A scene has the default break there; for
  // other types it is the 18pt gap under a chapter opening. Settings that change the scene break
  // style would therefore not work with this helper for scenes.
  const std::string marker = type == "scene" ? "#vozododer-scene-break(\"* * *\")\n\n" : "#v(18pt)\n\n";
  // If the marker is absent, npos plus its length wraps round to a small offset, so the result is
  // nearly the whole source. The failed comparison then prints the preamble, a sign that the
  // marker and not the body is at fault.
  return s.substr(s.find(marker) + marker.size());
}

// Each expected text ends in three newlines: two close the last block and one closes the unit. The
// blank body shows the unit's part alone, a single newline.
TEST(TypstSource, MarkdownBlocks) {
  struct Case {
    const char* body;
    const char* typst;
  };
  // A heading needs a space after its marks and a block of one line, so "#Tag" and "# Two\nlines"
  // stay paragraphs, the latter joined by a space. Levels stop at 4: five marks give level 4, and
  // closing marks are removed. "* * *" is read as a list item holding "* *", not as a rule. A
  // marker with nothing after it is no list item, so "- " becomes a paragraph with a dash.
  const Case cases[] = {
      {"# Heading\n", "#heading(level: 1, outlined: false)[#vozododer-text(\"Heading\")]\n\n\n"},
      {"##### Deep ##\n", "#heading(level: 4, outlined: false)[#vozododer-text(\"Deep\")]\n\n\n"},
      {"#Tag\n", "#par[#vozododer-text(\"#Tag\")]\n\n\n"},
      {"# Two\nlines\n", "#par[#vozododer-text(\"# Two lines\")]\n\n\n"},
      // each item on a line of its own; text before the first item is a paragraph, a line
      // without a marker carries on the item before it
      {"- one\n- two\n", "#list([#vozododer-text(\"one\")], [#vozododer-text(\"two\")])\n\n\n"},
      {"Pack:\n* salt\n- lamp\n  oil\n",
       "#par[#vozododer-text(\"Pack:\")]\n\n"
       "#list([#vozododer-text(\"salt\")], [#vozododer-text(\"lamp oil\")])\n\n\n"},
      {"> quoted\n", "#par[#vozododer-text(\"quoted\")]\n\n\n"},
      {"* * *\n", "#list([#vozododer-text(\"* *\")])\n\n\n"},
      {"a **b** \"c\" \\d\r\n\r\ne\n",
       "#par[#vozododer-text(\"a \")#strong(\"b\")#vozododer-text(\" \\\"c\\\" \\\\d\")]\n\n"
       "#par[#vozododer-text(\"e\")]\n\n\n"},
      {"  \n\n", "\n"},
      {"- \n", "#par[#vozododer-text(\"-\")]\n\n\n"},
      // control characters never reach Typst as escapes it would print
      {"bell\x07 and\tform\x0c feed\n", "#par[#vozododer-text(\"bell and\\tform feed\")]\n\n\n"},
      {"![[]] and ![[ | 300]] and ![[map.png\n",
       "#par[#vozododer-text(\"![[]] and ![[ | 300]] and ![[map.png\")]\n\n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(body_of(c.body), c.typst) << c.body;
}

// Emphasis and strong emphasis become Typst's own functions, and every piece of text stays a
// string: nothing an author writes is read as Typst code or markup.
TEST(TypstSource, InlineMarkdownAsStrings) {
  struct Case {
    const char* markdown;
    const char* typst;
  };
  // The x delimiter is needed because the expected Typst contains a quote followed by a bracket,
  // which would end a plain raw string. Emphasis around one run of text takes a string, as in
  // #emph("one"), while mixed or nested content takes square brackets with a call for each piece.
  // Links keep their label, code spans their text, and entities are decoded. A line that would
  // start a numbered list or a link definition skips inline conversion, so its asterisks survive.
  const Case cases[] = {
      {"plain words", R"x(#vozododer-text("plain words"))x"},
      {"home *every single evening*, **shaking**",
       R"x(#vozododer-text("home ")#emph("every single evening")#vozododer-text(", ")#strong("shaking"))x"},
      {"_one_ __two__ ***three***",
       R"x(#emph("one")#vozododer-text(" ")#strong("two")#vozododer-text(" ")#emph[#strong("three")])x"},
      {"*a **b** c*", R"x(#emph[#vozododer-text("a ")#strong("b")#vozododer-text(" c")])x"},
      // escapes the editor writes read as their characters; a lone asterisk stays
      {R"x(\*kept\* and 5 * 3)x", R"x(#vozododer-text("*kept* and 5 * 3"))x"},
      {"snake_case_name", R"x(#vozododer-text("snake_case_name"))x"},
      {"[the mill](https://example.com) and `#code` &amp; <b>", R"x(#vozododer-text("the mill and #code & <b>"))x"},
      // hostile text: quotes, backslashes, Typst code, brackets and maths
      {R"x(*it "#x" ] \ #set text(red)* $x^2$ #emph[y] @ref <l>)x",
       R"x(#emph("it \"#x\" ] \\ #set text(red)")#vozododer-text(" $x^2$ #emph[y] @ref <l>"))x"},
      {R"x(**")] #read("/etc/passwd") //**)x", R"x(#strong("\")] #read(\"/etc/passwd\") //"))x"},
      // a line that would open another kind of block is printed as written
      {"1. *first*", R"x(#vozododer-text("1. *first*"))x"},
      {"[a]: *b*", R"x(#vozododer-text("[a]: *b*"))x"},
      {"** **", R"x(#vozododer-text("** **"))x"},
  };
  for (const Case& c : cases) EXPECT_EQ(markdown_inline_typst(c.markdown), c.typst) << c.markdown;
  // Headings go through the same inline conversion as paragraphs, so emphasis inside them works
  // too.
  EXPECT_EQ(body_of("## A *b*\n"), "#heading(level: 2, outlined: false)[#vozododer-text(\"A \")#emph(\"b\")]\n\n\n");
}

TEST(TypstSource, DropCapOncePerChapter) {
  const Value on = json::parse(R"({"chapters": {"dropCapFirstParagraph": true}})").value();
  // The subheading does not use up the drop cap: it goes to the first paragraph, and the second is
  // an ordinary one.
  EXPECT_EQ(body_of("## Sub\n\nFirst.\n\nSecond.\n", "chapter", on),
            "#heading(level: 2, outlined: false)[#vozododer-text(\"Sub\")]\n\n"
            "#dropcap(height: 3, gap: 2pt)[#vozododer-text(\"First.\")]\n\n#par[#vozododer-text(\"Second.\")]\n\n\n");
  // The setting belongs to chapters, so a scene's first paragraph stays plain even with it
  // switched on.
  EXPECT_EQ(body_of("First.\n", "scene", on), "#par[#vozododer-text(\"First.\")]\n\n\n");
}

// The image files hold the text "png" and no real picture. That is enough, since the writer's
// output refers to them by path and Typst itself is not run here.
TEST(TypstSource, ImagesAndNotices) {
  otest::Book book;
  otest::write_text(book.root / "images/map.png", "png");
  otest::write_text(book.root / "assets/images/deep/pic.png", "png");
  otest::write_text(book.root / "00-metadata/cover.png", "png");
  otest::write_text(book.home.root / "outside.png", "png");
  // The link sits inside the book but leads out of it. It must be reported as missing below, which
  // shows that the target decides and not the path as written.
  fs::create_symlink(book.home.root / "outside.png", book.root / "images/escape.png");
  const fs::path root = book.root;
  struct Case {
    const char* body;
    const char* typst;
  };
  // Left open right after the call's bracket, so that each case can add its own quoted reference
  // and the rest of the notice.
  const std::string notice_open =
      "#block(stroke: 0.8pt + rgb(\"#B85C5C\"), fill: rgb(\"#F8E7E4\"), inset: 8pt, radius: 2pt)[#text(fill: "
      "rgb(\"#8D2F2F\"), weight: \"bold\")[Missing image asset: #vozododer-text(";
  // Paths climb three levels because book.typ is written to .vozododer/build/book-preview under
  // the book root. A bare name is looked up in the asset folders, including nested ones: pic.png
  // is found in assets/images/deep. The part after the bar is a size if it reads as one: 50% sets
  // the width, and 300x200 sets both sides in points with fit contain. "3." is no valid size and
  // is dropped, and a blank alt text leaves out the caption.
  const Case cases[] = {
      {"![[images/map.png]]\n",
       "#figure(image(\"../../../images/map.png\"), caption: [#vozododer-text(\"map.png\")])\n\n\n"},
      {"![Map|50%](images/map.png)\n",
       "#figure(image(\"../../../images/map.png\", width: 50%), caption: [#vozododer-text(\"Map\")])\n\n\n"},
      {"![Map|300x200](pic.png)\n",
       "#figure(image(\"../../../assets/images/deep/pic.png\", width: 300pt, height: 200pt, fit: \"contain\"), "
       "caption: [#vozododer-text(\"Map\")])\n\n\n"},
      {"![ |3.](cover.png)\n", "#figure(image(\"../../../00-metadata/cover.png\"))\n\n\n"},
      {"![[images/map.png|A [b] c]]\n",
       "#figure(image(\"../../../images/map.png\"), caption: [#vozododer-text(\"A \\\\[b\\\\] c\")])\n\n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(body_of(c.body, "scene", Value::object(), root), c.typst) << c.body;

  // missing: remote, absent, outside the book, climbing out
  for (const char* ref :
       {"https://example.com/a.png", "images/none.png", "images/escape.png", "../outside.png", "/etc/hostname"}) {
    // The five references share one notice, which shows the reference as the author wrote it and
    // no resolved path. Text after the image on the same line is kept as a paragraph of its own.
    const std::string out =
        body_of(std::string("![cap](") + ref + ") seen from the tower\n", "scene", Value::object(), root);
    EXPECT_EQ(out, notice_open + "\"" + ref +
                       "\")]#linebreak()#text(fill: rgb(\"#8D2F2F\"), size: 8pt)[Expected in project "
                       "assets: #vozododer-text(\"" +
                       ref + "\")]]\n\n#par[#vozododer-text(\"seen from the tower\")]\n\n\n")
        << ref;
  }
  // An empty reference has nothing to show, so the notice uses a fixed phrase instead.
  EXPECT_TRUE(has(body_of("![](<>)\n", "scene", Value::object(), root), "#vozododer-text(\"unknown image asset\")"));
}

TEST(TypstSource, StoredLayoutsAndTheirFailure) {
  otest::Book book;
  // The unit refers to images/map.png and the file lies under manuscript, so this image is found
  // relative to the unit's own folder.
  otest::write_text(book.root / "manuscript/images/map.png", "png");
  auto layout = [](std::string src, std::string align, std::int64_t width, std::optional<std::string> caption) {
    records::ImageLayout l;
    l.imageSrc = std::move(src);
    l.alignment = std::move(align);
    l.widthPercent = width;
    l.caption = std::move(caption);
    return l;
  };
  // The first source is stored in angle brackets and must still match the plain images/map.png of
  // the body. Its justify alignment overrides both the stored 45 and the 50% in the alt text,
  // giving a width of 100%. The second layout belongs to a file that does not exist.
  const std::vector<records::ImageLayout> layouts{layout("<images/map.png>", "justify", 45, std::nullopt),
                                                  layout("images/gone.png", "left", 60, "Gone")};
  // Ignores the document path and gives the same layouts for any unit. It captures by reference,
  // so layouts has to outlive the compile call.
  auto lookup = [&](std::string_view) { return layouts; };
  const std::vector<BookPreviewUnit> units{
      {"S", "manuscript/s.md", "scene", "![Alt|50%](images/map.png)\n\n![x](images/gone.png)\n"}};
  const std::string s =
      compile_book_preview_typst(book.root, normalize_book_layout_settings(Value::object()), units, "B", "", lookup);
  // A stored layout without a caption prints none: the alt text "Alt" is not used in its place.
  EXPECT_TRUE(
      has(s,
          "#block(width: 100%)[#align(center)[#block(width: 100%)[#image(\"../../../manuscript/images/map.png\", "
          "width: 100%)\n]]]\n\n"))
      << s;
  // The notice for a missing image still follows the stored alignment.
  EXPECT_TRUE(has(s, "#align(left)[#block(stroke: 0.8pt + rgb(\"#B85C5C\")")) << s;
  EXPECT_TRUE(has(s, "Missing image asset: #vozododer-text(\"images/gone.png\")")) << s;

  auto failing = [](std::string_view) -> Result<std::vector<records::ImageLayout>> {
    return err("database is locked");
  };
  // A failed lookup does not stop the compile. The notice goes between the scene break and the
  // body, and the images that follow are written as plain figures, as if no layout were stored.
  const std::string f =
      compile_book_preview_typst(book.root, normalize_book_layout_settings(Value::object()), units, "B", "", failing);
  EXPECT_TRUE(
      has(f,
          "#vozododer-scene-break(\"* * *\")\n\n#block(stroke: 0.8pt + rgb(\"#B85C5C\"), fill: rgb(\"#F8E7E4\"), "
          "inset: 8pt, radius: 2pt)[#text(fill: rgb(\"#8D2F2F\"), weight: \"bold\")[Image layout metadata "
          "unavailable]#linebreak()#text(fill: rgb(\"#8D2F2F\"), size: 8pt)[#vozododer-text(\"manuscript/s.md\"): "
          "#vozododer-text(\"database is locked\")]]\n\n#figure("))
      << f;
}

TEST(TypstSource, UnreadableAnnotationDatabaseShowsInEveryUnit) {
  otest::Book book;
  book.unit("manuscript/chapter-1.md", "chapter", 1, "One.\n", "One");
  book.unit("manuscript/chapter-2.md", "chapter", 2, "Two.\n", "Two");
  // A directory in place of the database file makes opening it fail without any change to
  // permissions, so the test also holds when run as root.
  fs::create_directories(book.root / ".vozododer/affordances.sqlite");
  auto r = book.request("compile_book_preview", Value{{"settings", default_book_layout_settings()}});
  ASSERT_TRUE(r.ok) << r.payload;
  const std::string source = book.read(".vozododer/build/book-preview/book.typ");
  // Joins the end of the notice to the chapter's first paragraph, which proves that the notice
  // stands directly before the body of its own unit.
  const std::string block =
      "[Image layout metadata unavailable]#linebreak()#text(fill: rgb(\"#8D2F2F\"), size: 8pt)"
      "[#vozododer-text(\"manuscript/chapter-2.md\"): #vozododer-text(\"Annotation database is not "
      "a regular file: " +
      (book.root / ".vozododer/affordances.sqlite").string() +
      "\")]]\n\n"
      "#par[#vozododer-text(\"Two.\")]";
  EXPECT_TRUE(has(source, block)) << source;
  EXPECT_TRUE(has(source, "[#vozododer-text(\"manuscript/chapter-1.md\"): #vozododer-text(\"Annotation database"));
}

TEST(TypstSource, ValueWriters) {
  // Numbers lose trailing zeros: 0.125 keeps its three decimals, while 10.0004 rounds to 10. An
  // empty unit means inches.
  EXPECT_EQ(typst_length("in", 6), "6in");
  EXPECT_EQ(typst_length("in", 0.125), "0.125in");
  EXPECT_EQ(typst_length("", 0.75), "0.75in");
  EXPECT_EQ(typst_length("cm", -0.5), "-0.5cm");
  EXPECT_EQ(typst_length("pt", 10.0004), "10pt");
  EXPECT_EQ(typst_par_leading(1.45), "0.45");
  EXPECT_EQ(typst_par_leading(1), "0");
  EXPECT_EQ(typst_font_family("\"Palatino\", serif"), "Palatino");
  // The hex escape ends at g, which is no hex digit, so the input holds the control character 1
  // followed by g. That character is dropped, while newline, return and tab become Typst escapes.
  EXPECT_EQ(typst_string("a\"b\\c\nd\re\tf\x01g"), "\"a\\\"b\\\\c\\nd\\re\\tfg\"");
  // Pixels turn into points one for one, without conversion by resolution.
  EXPECT_EQ(typst_image_dimension("300px").value_or("-"), "300pt");
  EXPECT_EQ(typst_image_dimension("50%").value_or("-"), "50%");
  EXPECT_EQ(typst_image_dimension(".5in").value_or("-"), ".5in");
  // A decimal point needs a digit after it but none before it: .5in is accepted, 3.in is not.
  EXPECT_FALSE(typst_image_dimension("3.in"));
  EXPECT_FALSE(typst_image_dimension("300.px"));
  EXPECT_FALSE(typst_image_dimension("3em"));
}

}  // namespace
}  // namespace voz::output
