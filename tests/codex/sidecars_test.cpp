// Prompt sidecars: where they go, the three layouts as written, what the reader makes of them
// (looks, references) through resolve_asset, and values that try to break out of their line
// or out of the prompt's fence.
#include <gtest/gtest.h>

#include "codex/assets/sidecars.hpp"
#include "tests/codex/fixture.hpp"

namespace voz::ctest {
namespace {

// Checks prompt sidecars from both ends: the exact text the writers leave on disk, and the
// metadata resolve_asset reports for the image beside them. generic fills in a request that the
// tests alter before passing it to write_generated_image_sidecar, while the cover test builds its
// own, larger record. resolve goes through the tool call, so the reader is judged only by its JSON
// answer. Tests of looks and damage write the sidecar text by hand instead, which lets them use
// front matter that the writer would not produce.
codex::GeneratedImageSidecar generic(const Book& book, const std::string& rel) {
  codex::GeneratedImageSidecar s;
  s.project_root = fs::canonical(book.root);
  s.image_path = s.project_root / rel;
  s.image_relative_path = rel;
  s.prompt = "A lighthouse at dusk.\nLook: Watercolor.";
  s.prompt_summary = "Lighthouse";
  s.model = "gpt-image-1";
  s.reasoning_effort = "medium";
  s.size = "1024x1536";
  s.quality = "high";
  s.generation_mode = "images-generations-api";
  s.provenance_id = "prov_1";
  return s;
}

// Asks the tool by reference and document path, as a client would. A failed call is recorded with
// its payload and gives a default Value, because value() is taken only from a successful answer.
json::Value resolve(const Book& book, const std::string& ref, const std::string& document = "manuscript/ch.md") {
  auto r = testing::call(
      "resolve_asset", json::Value{{"projectPath", book.path()}, {"documentPath", document}, {"assetRef", ref}}.dump());
  EXPECT_TRUE(r.ok) << r.payload;
  return r.ok ? r.value() : json::Value();
}

// Only the last extension is replaced, so "cover.final.png" keeps "cover.final", and a name
// without an extension simply gains the suffix. A stem that is not valid UTF-8 becomes
// "generated-image", while its folder is kept.
TEST(ImageSidecars, PathIsTheStemWithPromptMd) {
  const std::pair<std::string, std::string> cases[] = {
      {"assets/images/characters/mara/portrait.png", "assets/images/characters/mara/portrait.prompt.md"},
      {"cover.final.png", "cover.final.prompt.md"},
      {"noext", "noext.prompt.md"},
      {"dir/\xff\xfe.png", "dir/generated-image.prompt.md"},
  };
  for (const auto& [image, sidecar] : cases) EXPECT_EQ(codex::generated_image_sidecar_path(image).string(), sidecar);
}

TEST(ImageSidecars, GenericLayoutAsWrittenAndReadBack) {
  Book book;
  auto s = generic(book, "assets/images/generated/lighthouse.png");
  // Blank values are not all treated alike. The id is trimmed to "watercolor", the all-space label
  // loses its line, the all-space purpose falls back to "Generated image", and the empty requested
  // model is still written as an empty string.
  s.image_look_id = "  watercolor ";
  s.image_look_label = "   ";
  s.requested_model = "";
  s.purpose = " ";
  book.write("assets/images/generated/lighthouse.png", "png");
  ASSERT_TRUE(codex::write_generated_image_sidecar(s).ok());
  // The whole file is compared, so the order of the keys, the blank lines and the final newline
  // are all part of the layout. A change to any of them in the writer has to be made here too.
  EXPECT_EQ(book.read("assets/images/generated/lighthouse.prompt.md"),
            "---\n"
            "type: generated_image_prompt\n"
            "provider: openai-image\n"
            "model: \"gpt-image-1\"\n"
            "image_generation_mode: \"images-generations-api\"\n"
            "image_reasoning_effort: \"medium\"\n"
            "requested_image_model: \"\"\n"
            "image_look_id: \"watercolor\"\n"
            "size: \"1024x1536\"\n"
            "quality: \"high\"\n"
            "reference_image_refs: []\n"
            "image: \"assets/images/generated/lighthouse.png\"\n"
            "provenance_id: \"prov_1\"\n"
            "purpose: \"Generated image\"\n"
            "prompt_summary: \"Lighthouse\"\n"
            "---\n"
            "\n"
            "# Image Prompt\n"
            "\n"
            "```text\n"
            "A lighthouse at dusk.\n"
            "Look: Watercolor.\n"
            "```\n");

  // A bare file name is enough: the image is found in its generated folder although the document
  // lies under manuscript.
  const json::Value r = resolve(book, "lighthouse.png");
  EXPECT_EQ(r["resolvedPath"], (fs::canonical(book.root) / "assets/images/generated/lighthouse.png").string());
  EXPECT_EQ(r["prompt"], "A lighthouse at dusk.\nLook: Watercolor.");
  EXPECT_EQ(r["imageLookId"], "watercolor");
  // No label line was written, so this one is derived. A known id is enough for that, as the
  // "ink-drawing" case further down shows with an empty prompt.
  EXPECT_EQ(r["imageLookLabel"], "Watercolor");
  EXPECT_EQ(r["size"], "1024x1536");
  EXPECT_EQ(r["quality"], "high");
  EXPECT_EQ(r["generationMode"], "images-generations-api");
  EXPECT_EQ(r["referenceImageRefs"], json::Value::array());

  // references, one line each; a comma inside one reads back as two
  s.reference_image_refs = {"assets/images/a.png", "assets/images/b, c.png"};
  // An unset optional leaves its line out altogether, unlike the empty string above, which was
  // written as a value. The second write goes to the same path and so has to replace the first
  // sidecar.
  s.requested_model.reset();
  s.image_look_id.reset();
  s.purpose = "Spine art";
  ASSERT_TRUE(codex::write_generated_image_sidecar(s).ok());
  const std::string text = book.read("assets/images/generated/lighthouse.prompt.md");
  // The searched text runs from the quality line to the image key, which pins the place of the
  // list as well as its indentation and quoting.
  EXPECT_NE(text.find("quality: \"high\"\nreference_image_refs:\n  - \"assets/images/a.png\"\n"
                      "  - \"assets/images/b, c.png\"\nimage: "),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("requested_image_model"), std::string::npos);
  EXPECT_NE(text.find("purpose: \"Spine art\"\n"), std::string::npos);
  // The piece after the comma also loses its leading space, so two references written come back as
  // three.
  EXPECT_EQ(resolve(book, "lighthouse.png")["referenceImageRefs"],
            (json::Value{"assets/images/a.png", "assets/images/b", "c.png"}));
}

TEST(ImageSidecars, CoverLayoutsWithTheirNumbers) {
  Book book;
  codex::CoverImageSidecar s;
  s.project_root = fs::canonical(book.root);
  s.image_path = s.project_root / "assets/images/book-covers/cover-1/generated/cover.png";
  s.image_relative_path = "assets/images/book-covers/cover-1/generated/cover.png";
  s.prompt = "Wraparound cover.";
  s.prompt_summary = "Cover";
  // In the order written below: trim width and height, spine width, full width and height, aspect
  // ratio. The numbers agree with each other: 2 * 6.5 + 0.5 = 13.5, and 13.5 / 9 = 1.5.
  s.dimensions = {6.5, 9, 0.5, 13.5, 9, 1.5};
  s.model = "gpt-image-2";
  s.requested_model = "gpt-image-2";
  s.size = "3392x2432";
  s.quality = "high";
  s.output_format = "png";
  s.background = "opaque";
  // This one value fills two lines of the cover layout, api_path and image_generation_mode.
  s.api_path = "responses_image_generation_tool";
  s.created_at = "2026-12-13T19:00:00Z";
  s.provenance_id = "prov_2";
  records::GenerateBookCoverImageRequest cover;
  // The quotes inside the title must come out with a backslash before each, or the quoted value
  // would end after "Harbor ".
  cover.bookTitle = "Harbor \"Lights\"";
  cover.authorName = "A. Author";
  cover.bookPath = "book.md";
  fs::create_directories(s.image_path.parent_path());
  ASSERT_TRUE(codex::write_book_cover_image_sidecar(s, cover).ok());
  // Whole numbers appear without a fraction, as 9 and not 9.0, and the numbers stand unquoted,
  // unlike the text values.
  EXPECT_EQ(book.read("assets/images/book-covers/cover-1/generated/cover.prompt.md"),
            "---\n"
            "type: generated_image_prompt\n"
            "provider: openai-image\n"
            "model: \"gpt-image-2\"\n"
            "requested_image_model: \"gpt-image-2\"\n"
            "api_path: \"responses_image_generation_tool\"\n"
            "image_generation_mode: \"responses_image_generation_tool\"\n"
            "quality: \"high\"\n"
            "size: \"3392x2432\"\n"
            "output_format: \"png\"\n"
            "background: \"opaque\"\n"
            "book_title: \"Harbor \\\"Lights\\\"\"\n"
            "author_name: \"A. Author\"\n"
            "book_path: \"book.md\"\n"
            "trim_width_in: 6.5\n"
            "trim_height_in: 9\n"
            "spine_width_in: 0.5\n"
            "full_cover_width_in: 13.5\n"
            "full_cover_height_in: 9\n"
            "aspect_ratio_decimal: 1.5\n"
            "image: \"assets/images/book-covers/cover-1/generated/cover.png\"\n"
            "provenance_id: \"prov_2\"\n"
            "purpose: \"Flat wraparound book cover\"\n"
            "prompt_summary: \"Cover\"\n"
            "created_at: \"2026-12-13T19:00:00Z\"\n"
            "---\n"
            "\n"
            "# Image Prompt\n"
            "\n"
            "```text\n"
            "Wraparound cover.\n"
            "```\n");

  // The same record is used again with only the image path and dimensions changed, so the
  // reference lines and the new purpose come from the mockup writer and its request.
  records::GenerateBookCoverDeskMockupImageRequest mock;
  mock.bookTitle = "Harbor Lights";
  mock.authorName = "A. Author";
  mock.bookPath = "book.md";
  mock.referenceCoverPath = "assets/images/book-covers/cover-1/generated/cover.png";
  s.image_path = s.project_root / "assets/images/book-covers/cover-1/generated/desk.png";
  // 0.1 + 0.2 is not exactly 0.3 as a double. The expected 0.30000000000000004 shows that values
  // are written with the digits needed to read back the same number, not rounded for looks.
  s.dimensions = {6.14, 9.21, 0.1 + 0.2, 12.58, 9.21, 1.3659066232356134};
  ASSERT_TRUE(codex::write_book_cover_desk_mockup_image_sidecar(s, mock).ok());
  const std::string text = book.read("assets/images/book-covers/cover-1/generated/desk.prompt.md");
  EXPECT_NE(text.find("book_path: \"book.md\"\n"
                      "reference_cover_path: \"assets/images/book-covers/cover-1/generated/cover.png\"\n"
                      "front_cover_reference: \"derived_from_wraparound\"\n"
                      "spine_reference: \"derived_from_wraparound\"\n"
                      "full_wraparound_reference: \"context_only\"\n"
                      "trim_width_in: 6.14\n"
                      "trim_height_in: 9.21\n"
                      "spine_width_in: 0.30000000000000004\n"
                      "full_cover_width_in: 12.58\n"
                      "full_cover_height_in: 9.21\n"
                      "aspect_ratio_decimal: 1.3659066232356134\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("purpose: \"Book cover desk mockup\"\n"), std::string::npos);
  // Both values are ones that default stream formatting would print with an exponent, 1e+21 and
  // 1e-06. The sidecar needs plain digits at either end.
  EXPECT_EQ(codex::plain_decimal_text(1e21), "1000000000000000000000");
  EXPECT_EQ(codex::plain_decimal_text(0.000001), "0.000001");
}

// The first prompt line starting with "Look:" decides, once outer spaces, a carriage return and
// closing dots are removed: "  Look: Oil / gouache painting.  " wins over the later Watercolor.
// The label matches in any letter case and with or without spaces around the slash, and comes back
// in its standard spelling. The word "Look" itself must have its capital, and an unlisted label
// such as "Watercolour" gives nothing.
TEST(ImageSidecars, LooksFromTheFrontMatterOrThePromptsFirstLookLine) {
  // A null id or label means the answer holds JSON null. An id in the front matter goes before the
  // prompt and is passed on even when unknown, but then has no label: "pixel-art" does not borrow
  // Watercolor from the prompt, and "Watercolor" fails because ids are case-sensitive. An empty id
  // is passed over for a later one, and a written label is kept even when the id comes from the
  // prompt.
  const struct {
    std::string front, prompt;
    json::Value id, label;
  } cases[] = {
      {"", "A mill.\n  Look: Oil / gouache painting.  \r\nLook: Watercolor", "oil-gouache", "Oil / gouache painting"},
      {"", "Look: technical/BLUEPRINT...", "technical-blueprint", "Technical / blueprint"},
      {"", "look: watercolor", nullptr, nullptr},
      {"", "Look: Watercolour", nullptr, nullptr},
      {"image_look_id: \"pixel-art\"\n", "Look: Watercolor", "pixel-art", nullptr},
      {"image_look_id: \"Watercolor\"\n", "", "Watercolor", nullptr},
      {"image_look_id: \"\"\nimage_look_id: \"ink-drawing\"\n", "", "ink-drawing", "Ink drawing"},
      {"image_look_label: \"My own\"\n", "Look: 3D render", "three-d-render", "My own"},
  };
  for (const auto& c : cases) {
    // Each case gets its own book, so no sidecar from an earlier case can answer for this one.
    Book book;
    book.write("assets/images/x.png", "png");
    book.write("assets/images/x.prompt.md", "---\ntype: generated_image_prompt\n" + c.front +
                                                "---\n\n# Image Prompt\n\n```text\n" + c.prompt + "\n```\n");
    const json::Value r = resolve(book, "assets/images/x.png");
    EXPECT_EQ(r["imageLookId"], c.id) << c.front << c.prompt;
    EXPECT_EQ(r["imageLookLabel"], c.label) << c.front << c.prompt;
  }
}

// A sidecar is optional. Whatever is wrong with it, the image must still resolve and only the
// metadata goes missing.
TEST(ImageSidecars, MissingOrDamagedSidecarGivesNoMetadata) {
  Book book;
  book.write("assets/images/a.png", "png");
  book.write("assets/images/b.png", "png");
  // The size key is otherwise well formed, so the null size expected below shows that the bad
  // byte, not the layout, kept the value out.
  book.write("assets/images/b.prompt.md", std::string("---\nsize: \"x\xff\"\n---\n"));  // not UTF-8
  book.write("assets/images/c.png", "png");
  fs::create_directories(book.root / "assets/images/c.prompt.md");  // a folder
  for (const char* ref : {"a.png", "b.png", "c.png"}) {
    const json::Value r = resolve(book, ref);
    EXPECT_TRUE(r["resolvedPath"].is_string()) << ref;
    for (const char* key : {"prompt", "imageLookId", "imageLookLabel", "size", "quality", "generationMode"})
      EXPECT_TRUE(r[key].is_null()) << ref << " " << key;
    // References are the exception among the keys: with nothing to report they are an empty array,
    // so callers can loop over them without a null check.
    EXPECT_EQ(r["referenceImageRefs"], json::Value::array());
  }
}

TEST(ImageSidecars, ValuesCannotAddLinesAndPromptsCannotCloseTheFence) {
  Book book;
  auto s = generic(book, "assets/images/x.png");
  // Written raw, this value would close its quotes and add an image_look_id line of its own.
  // Escaping the quote and the newline keeps it on the quality line.
  s.quality = "high\"\nimage_look_id: \"photorealistic";
  s.size = "auto\r\nsize: 1x1";
  // A single backslash at the end would escape the closing quote, so it has to be doubled.
  s.image_look_label = "Ink\\";
  // The longest run of backticks in this prompt is four, so the fence around it must be five.
  // Neither the three-backtick lines nor the four-backtick one can then end the block early.
  s.prompt = "Before\n```\nLook: Watercolor\n````text\nstill the prompt\n```";
  book.write("assets/images/x.png", "png");
  ASSERT_TRUE(codex::write_generated_image_sidecar(s).ok());
  const std::string text = book.read("assets/images/x.prompt.md");
  EXPECT_NE(text.find("quality: \"high\\\"\\nimage_look_id: \\\"photorealistic\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("image_look_label: \"Ink\\\\\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n`````text\n"), std::string::npos) << text;

  const json::Value r = resolve(book, "assets/images/x.png");
  EXPECT_EQ(r["prompt"], s.prompt);
  EXPECT_EQ(r["imageLookId"], "watercolor");  // from the prompt: no line of the front matter holds one
  // The reader hands the escapes back as they stand in the file: a backslash and a letter, not
  // real line breaks.
  EXPECT_EQ(r["size"], "auto\\r\\nsize: 1x1");
}

TEST(ImageSidecars, NoWriteThroughALinkOutOfTheProject) {
  Book book;
  const fs::path outside = book.home.root / "elsewhere";
  fs::create_directories(outside);
  fs::create_directories(book.root / "assets/images");
  // By its text the path through this link lies inside the project; only following the link shows
  // that it leads out. A check on the spelling alone would let the write pass.
  fs::create_directory_symlink(outside, book.root / "assets/images/linked");
  auto s = generic(book, "assets/images/linked/x.png");
  auto r = codex::write_generated_image_sidecar(s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Sidecar path must stay inside the project.");
  // The refusal has to come before anything is created, so the outer folder stays empty.
  EXPECT_TRUE(fs::is_empty(outside));

  // a sidecar that is itself a link out of the project is neither replaced nor read
  std::ofstream(outside / "secret.md") << "---\nsize: \"leaked\"\n---\n";
  book.write("assets/images/y.png", "png");
  fs::create_symlink(outside / "secret.md", book.root / "assets/images/y.prompt.md");
  // The image itself is an ordinary file in the project and still resolves; only the linked
  // sidecar's "leaked" size is withheld.
  EXPECT_TRUE(resolve(book, "assets/images/y.png")["size"].is_null());
  EXPECT_FALSE(codex::write_generated_image_sidecar(generic(book, "assets/images/y.png")).ok());
  EXPECT_EQ(book.read("../elsewhere/secret.md"), "---\nsize: \"leaked\"\n---\n");
}

}  // namespace
}  // namespace voz::ctest
