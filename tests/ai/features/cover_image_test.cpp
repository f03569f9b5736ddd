// The flat wraparound cover and its desk mock-up through the command table against the gateway
// stand-in: the exact Responses envelopes, sizes from the cover's proportions, the reference
// crops sent for the mock-up, files, sidecars and records kept, and the refusals that send or
// write nothing.
#include <cstring>

#include <gtest/gtest.h>

#include "ai/transport/images.hpp"
#include "codex/assets/cover_crops.hpp"
#include "tests/ai/features/image_book.hpp"

namespace voz::imgtest {
namespace {

// Builds a request whose numbers agree with each other: two 6 in trims and a 0.5 in spine make
// 12.5 in, and 12.5 / 9 rounds to 1.3889. Measurements are sent as text, one with spaces around
// it, and the extra fields replace the defaults.
json::Value cover_request(const ImageBook& book, json::Value extra = json::Value::object()) {
  json::Value r = {{"projectPath", book.path()},
                   {"bookPath", "book.md"},
                   {"bookTitle", "My Book"},
                   {"authorName", "A. Writer"},
                   {"finalPrompt", "  A lighthouse on the back, a storm on the front.  "},
                   {"trimWidthIn", "6"},
                   {"trimHeightIn", " 9 "},
                   {"spineWidthIn", "0.5"},
                   {"fullCoverWidthIn", "12.5"},
                   {"fullCoverHeightIn", "9"},
                   {"aspectRatioDecimal", "1.3889"}};
  for (auto& [k, v] : extra.items()) r[k] = v;
  return r;
}

// Gives the tool entry as compact text with sorted keys, so it can be placed inside an expected
// body that is compared character by character.
std::string tool_json(const std::string& size) {
  return R"({"action":"generate","background":"opaque","model":"gpt-image-2","output_format":"png","quality":"high","size":")" +
         size + R"(","type":"image_generation"})";
}

TEST(GenerateBookCoverImage, SizedFromTheCoverAndKeptWithSidecarTraceAndProvenance) {
  ImageBook book;
  // The returned picture is 20 by 12 pixels, yet the record below gives outputImageSize as
  // 3392x2432: that field repeats the size asked for and is not measured from the file.
  const std::string png = png_of(ctest::pattern_image(20, 12));
  book.gateway.enqueue(testing::kGatewayText, gw::raw(gw::image_generation_output(testing::base64(png)), "gw_cover"));
  auto r = book.run("generate_book_cover_image", cover_request(book));
  ASSERT_TRUE(r.ok) << r.payload;
  const json::Value v = r.value();
  const std::string rel = "assets/images/generated/" + today() + "/my-book-wraparound-cover.png";
  // The whole payload is compared, so key order counts too. The size follows the cover: 3392 /
  // 2432 is about 1.395 against 12.5 / 9, about 1.389, with both sides multiples of 16.
  EXPECT_EQ(r.payload,
            "{\"provider\":\"openai\",\"model\":\"gpt-5.5\",\"imageModel\":\"gpt-image-2\",\"relativePath\":\"" + rel +
                "\",\"resolvedPath\":\"" + (book.root / rel).string() +
                "\",\"prompt\":\"A lighthouse on the back, a storm on the front.\",\"promptSummary\":\"A "
                "lighthouse on the back, a storm on the front.\",\"provenanceId\":\"" +
                v["provenanceId"].get<std::string>() +
                "\",\"size\":\"3392x2432\",\"quality\":\"high\",\"apiPath\":\"responses_image_generation_tool\"}");
  // The file must hold the bytes the gateway sent, without being decoded and encoded again.
  EXPECT_EQ(book.read(rel), png);

  auto got = book.gateway.received(testing::kGatewayText);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].header("Authorization"), "Bearer tok-image-secret");
  // The prompt goes out without its outer spaces, and the title, author and measurements are not
  // sent as fields of their own.
  EXPECT_EQ(got[0].body,
            R"({"documentId":"book.md","executionTier":null,"feature":"book_cover_generation","input":{"body":{)"
            R"("input":"A lighthouse on the back, a storm on the front.","model":"gpt-5.5",)"
            R"("tool_choice":{"type":"image_generation"},"tools":[)" +
                tool_json("3392x2432") + R"(]}},"projectId":)" + json::to_compact(json::Value(book.path())) + "}");

  json::Value p = book.provenance().at(0);
  EXPECT_EQ(p["id"], v["provenanceId"]);
  for (const char* k : {"id", "createdAt", "operationId"}) p.erase(k);
  // The ratio is worked out again from trim and spine, 12.5 / 9 = 1.3888888888888888, while the
  // text typed in the form, "1.3889", is kept beside it under a ui key. The other measurements are
  // stored both ways or as numbers.
  EXPECT_EQ(p, json::parse(R"({"provider":"openai-image","model":"gpt-5.5","imageModel":"gpt-image-2",
      "apiPath":"responses_image_generation_tool","quality":"high","outputFormat":"png","background":"opaque",
      "requestedImageSize":"3392x2432","outputImageSize":"3392x2432","bookTitle":"My Book","authorName":"A. Writer",
      "bookPath":"book.md","trimWidthIn":6.0,"trimHeightIn":9.0,"spineWidthIn":0.5,"fullCoverWidthIn":12.5,
      "fullCoverHeightIn":9.0,"aspectRatioDecimal":1.3888888888888888,"uiFullCoverWidthIn":"12.5",
      "uiFullCoverHeightIn":"9","uiAspectRatioDecimal":"1.3889","outputAssetPaths":[")" +
                           rel + R"("],
      "imagePrompt":"A lighthouse on the back, a storm on the front.","promptTemplateVersion":"ai-prompts-v1",
      "usageEventIds":["gw_cover"],"acceptedByUser":false})")
                   .value());

  const std::string sidecar = book.read("assets/images/generated/" + today() + "/my-book-wraparound-cover.prompt.md");
  // Each line is searched for together with its line break, so a longer value that merely begins
  // with the expected text does not pass.
  for (const std::string& line :
       std::vector<std::string>{"purpose: \"Flat wraparound book cover\"", "size: \"3392x2432\"",
                                "provenance_id: \"" + v["provenanceId"].get<std::string>() + "\"",
                                "image: \"" + rel + "\"", "book_title: \"My Book\""})
    EXPECT_NE(sidecar.find(line + "\n"), std::string::npos) << line << "\n" << sidecar;

  auto trace = book.lines(".vozododer/logs/ai-provider-requests.jsonl");
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_EQ(trace[0]["stage"], "request");
  // The shared operation id is what links a logged request to the provenance record of the picture
  // it produced.
  EXPECT_EQ(trace[0]["operationId"], book.provenance().at(0)["operationId"]);
  EXPECT_EQ(book.read(".vozododer/logs/ai-provider-requests.jsonl").find("tok-image-secret"), std::string::npos);
  EXPECT_FALSE(fs::exists(book.root / ".vozododer/ai/usage.jsonl"));
}

TEST(GenerateBookCoverImage, SizesAndNames) {
  ImageBook book;
  // One fixed answer serves all the cases, since only the request and the file name matter here
  // and not the picture.
  book.gateway.fallback(testing::kGatewayText, [](const testing::Received&) {
    return gw::raw(gw::image_generation_output(testing::tiny_png_base64()));
  });
  const std::string long_title(300, 'w');
  // Sizes follow the full cover: 4 x 2 + 0.1 = 8.1 wide by 20 high is 0.405, and 1552 / 3840 is
  // about 0.404. 8 x 3 = 24 by 8 is exactly 3:1, which is still allowed. A title of "!!!" yields
  // no slug, so a general name is used. gpt-5.1 is replaced by gpt-5.5, but gpt-4.1 is kept.
  const struct {
    std::string trim_w, trim_h, spine, title, model;
    std::string size, name, sent_model;
  } cases[] = {
      {"5.5", "8.5", "0.75", "My Book", "", "3376x2448", "my-book-wraparound-cover-2.png", "gpt-5.5"},
      {"4", "20", "0.1", "!!!", " gpt-5.1 ", "1552x3840", "book-cover-wraparound.png", "gpt-5.5"},
      {"8", "8", "8", "!!!", "gpt-4.1", "3840x1280", "book-cover-wraparound-2.png", "gpt-4.1"},
      // a title far past the file-name limit still saves: its slug is cut before the request
      {"6", "9", "0.5", long_title, "", "3392x2432", std::string(64, 'w') + "-wraparound-cover.png", "gpt-5.5"},
  };
  // This must be in place before the loop, as it is what makes the first case take the "-2" name.
  book.write("assets/images/generated/" + today() + "/my-book-wraparound-cover.png", "an earlier cover");
  // The cases share one book and their order matters: the third gets "-2" only because the second
  // has already saved book-cover-wraparound.png.
  for (const auto& c : cases) {
    json::Value extra = {
        {"trimWidthIn", c.trim_w}, {"trimHeightIn", c.trim_h}, {"spineWidthIn", c.spine}, {"bookTitle", c.title}};
    // An empty entry in the table means that the request has no model key at all, not that it
    // holds an empty one.
    if (!c.model.empty()) extra["model"] = c.model;
    auto r = book.run("generate_book_cover_image", cover_request(book, extra));
    ASSERT_TRUE(r.ok) << r.payload;
    EXPECT_EQ(r.value()["size"], c.size);
    EXPECT_EQ(r.value()["model"], c.sent_model);
    EXPECT_EQ(r.value()["relativePath"], "assets/images/generated/" + today() + "/" + c.name);
    // The requests pile up over the loop, so the last one received belongs to this case.
    const json::Value body = book.gateway.received(testing::kGatewayText).back().json()["input"]["body"];
    EXPECT_EQ(body["tools"][0]["size"], c.size);
    EXPECT_EQ(body["model"], c.sent_model);
  }
  // A name that is taken leads to a new name and never to overwriting the picture already there.
  EXPECT_EQ(book.read("assets/images/generated/" + today() + "/my-book-wraparound-cover.png"), "an earlier cover");
}

TEST(GenerateBookCoverImage, RefusalsAndFailuresLeaveNothing) {
  ImageBook book;
  // The same message answers both extremes: 24.1 by 4 in is about 6:1, and 2.1 by 20 in is more
  // than nine times as high as wide.
  const std::string size_error = "The calculated cover aspect ratio must be no wider than 3:1.";
  // Some rows combine a bad measurement with being signed out and still expect the measurement
  // error, so the form is checked before the sign-in. A lone "}}" is enough to count as an
  // unresolved placeholder.
  const struct {
    json::Value extra;
    std::vector<Reply> replies;
    bool signed_in;
    std::string error;
  } cases[] = {
      {{{"finalPrompt", "   "}}, {}, true, "Build the ImageGen 2 prompt before generating the cover."},
      {{{"finalPrompt", "A {{title}} cover"}},
       {},
       true,
       "The ImageGen 2 prompt still contains unresolved placeholders."},
      {{{"finalPrompt", "}}"}}, {}, true, "The ImageGen 2 prompt still contains unresolved placeholders."},
      {{{"trimWidthIn", "6 in"}}, {}, true, "Enter a valid trim width before generating the cover."},
      {{{"trimWidthIn", "0"}}, {}, false, "Enter a valid trim width before generating the cover."},
      {{{"trimHeightIn", "-1"}}, {}, true, "Enter a valid trim height before generating the cover."},
      {{{"spineWidthIn", ""}}, {}, true, "Enter a valid spine width before generating the cover."},
      {{{"trimWidthIn", "12"}, {"trimHeightIn", "4"}, {"spineWidthIn", "0.1"}}, {}, false, size_error},
      {{{"trimWidthIn", "1"}, {"trimHeightIn", "20"}, {"spineWidthIn", "0.1"}}, {}, true, size_error},
      {json::Value::object(), {}, false, "Sign in is required to use Vozododer Managed AI."},
      {json::Value::object(),
       {gw::error(400, "Invalid size")},
       true,
       "Invalid size\n\nOpenAI Responses API rejected the image request (400).\n\n{\n  \"error\": {\n    \"message\": "
       "\"Invalid size\"\n  }\n}"},
      {json::Value::object(),
       {gw::raw(gw::text_output("I cannot draw that."))},
       true,
       "Image generation failed. Try a different prompt or lower quality setting."},
  };
  for (const auto& c : cases) {
    // Rows refused early queue nothing. A reply queued but not used would be handed to a later
    // row, so the queue has to match what the row really sends.
    for (const auto& reply : c.replies) book.gateway.enqueue(testing::kGatewayText, reply);
    auto r = book.run("generate_book_cover_image", cover_request(book, c.extra), c.signed_in);
    ASSERT_FALSE(r.ok) << c.error;
    EXPECT_EQ(r.payload, c.error);
  }
  EXPECT_EQ(book.gateway.received().size(), 2u);  // only the two runs that got as far as the request
  // This includes the run where the gateway answered with text and no picture: neither an image
  // nor a sidecar may remain.
  EXPECT_TRUE(book.generated().empty());
  EXPECT_FALSE(fs::exists(book.root / ".vozododer/ai/provenance.jsonl"));
  // The helper can only add or replace fields, so the author is erased from a finished request. A
  // field that is absent is refused while the arguments are decoded, with a different error from
  // that of an empty one.
  auto no_author = testing::call("generate_book_cover_image", json::to_compact(json::Value{{"request", [&] {
                                                                                              json::Value r =
                                                                                                  cover_request(book);
                                                                                              r.erase("authorName");
                                                                                              return r;
                                                                                            }()}}));
  EXPECT_EQ(no_author.payload,
            "invalid args `request` for command `generate_book_cover_image`: missing field `authorName`");
}

// A flat wraparound cover: 6 in trim, 0.5 in spine, 9 in high, at 10 pixels per inch.
struct DeskBook : ImageBook {
  // Kept in decoded form so that the crops sent to the gateway can be compared with it pixel by
  // pixel. At 125 pixels wide, the back takes 0..59, the spine 60..64 and the front 65..124.
  core::DecodedImage flat = ctest::pattern_image(125, 90);
  // The fixed date folder keeps the reference apart from the mock-up, which is saved under today's
  // date.
  std::string cover_ref = "assets/images/generated/2026-01-01/my-book-wraparound-cover.png";
  DeskBook() { write(cover_ref, png_of(flat)); }
  json::Value request(json::Value extra = json::Value::object()) const {
    // The stated width of 12.51 in is deliberately 0.01 off the 12.5 in that trim and spine give.
    // It has to be accepted, while 12.52 is refused in the test below.
    json::Value r = cover_request(*this, {{"referenceCoverPath", cover_ref},
                                          {"finalPrompt", "The printed book on an oak desk."},
                                          {"fullCoverWidthIn", "12.51"},
                                          {"fullCoverHeightIn", "9"}});
    for (auto& [k, v] : extra.items()) r[k] = v;
    return r;
  }
};

// The CRC-32 that PNG uses for its chunks, worked out one bit at a time without a table.
std::uint32_t crc32_of(std::string_view bytes) {
  std::uint32_t crc = 0xffffffffu;
  for (unsigned char b : bytes) {
    crc ^= b;
    // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied only when a one is shifted out.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// PNG bytes whose header claims width × height pixels (with a valid header checksum).
std::string png_claiming(std::uint32_t width, std::uint32_t height) {
  // Starts from a real PNG and changes only its header, so the file stays tiny whatever size it
  // claims.
  std::string png = testing::tiny_png();
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    // PNG numbers are stored with the highest byte first: 100000 is written as 00 01 86 a0.
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
  };
  put32(16, width);
  put32(20, height);
  // The checksum covers the 4 bytes of the chunk type and the 13 of its data, 17 bytes from offset
  // 12. It has to come after both writes; with a stale checksum a decoder could reject the file as
  // damaged before it looks at the size.
  put32(29, crc32_of(std::string_view(png).substr(12, 17)));
  return png;
}

TEST(GenerateBookCoverDeskMockupImage, SendsTheFrontAndSpineCropsAndTheWholeCover) {
  DeskBook book;
  const std::string desk = png_of(ctest::pattern_image(32, 24));
  book.gateway.enqueue(testing::kGatewayText, gw::raw(gw::image_generation_output(testing::base64(desk)), "gw_desk"));
  auto r = book.run("generate_book_cover_desk_mockup_image", book.request());
  ASSERT_TRUE(r.ok) << r.payload;
  const std::string rel = "assets/images/generated/" + today() + "/my-book-desk-mockup.png";
  EXPECT_EQ(r.value()["relativePath"], rel);
  // The mock-up has its own 4:3 size and does not follow the cover, whose proportions would give
  // 3392x2432.
  EXPECT_EQ(r.value()["size"], "2048x1536");
  EXPECT_EQ(r.value()["apiPath"], "responses_image_generation_tool_reference_images");
  EXPECT_EQ(book.read(rel), desk);

  auto got = book.gateway.received(testing::kGatewayText);
  ASSERT_EQ(got.size(), 1u);
  const json::Value sent = got[0].json();
  EXPECT_EQ(sent["feature"], "book_cover_desk_mockup_generation");
  EXPECT_EQ(sent["documentId"], "book.md");
  const json::Value body = sent["input"]["body"];
  EXPECT_EQ(json::to_compact(body["tools"]), "[" + tool_json("2048x1536") + "]");
  EXPECT_EQ(body["tool_choice"], json::parse(R"({"type":"image_generation"})").value());
  const json::Value content = body["input"].at(0)["content"];
  EXPECT_EQ(body["input"].at(0)["role"], "user");
  // The parts are the prompt, the front crop, the spine crop and the whole cover, in that order.
  ASSERT_EQ(content.size(), 4u);
  EXPECT_EQ(content[0], json::parse(R"({"type":"input_text","text":"The printed book on an oak desk."})").value());
  // front cover: pixels 65..124, spine: 60..64, then the file itself, each at full height
  const struct { std::uint32_t left, width; } crops[] = {{65, 60}, {60, 5}};
  // Part 0 is the prompt, so crop i is found at i + 1.
  for (int i = 0; i < 2; ++i) {
    const std::string url = content[i + 1]["image_url"];
    ASSERT_EQ(url.rfind("data:image/png;base64,", 0), 0u);
    // The prefix "data:image/png;base64," is 22 characters long, and what follows is the picture
    // itself.
    auto img = core::decode_image(*ai::decode_base64_strict(url.substr(22)));
    ASSERT_TRUE(img.ok());
    // Both dimensions are asserted before the loop, because reading pixels from a smaller crop
    // would go out of range.
    ASSERT_EQ(img->width, crops[i].width);
    ASSERT_EQ(img->height, 90u);
    // Every seventh row is compared at full width, so a crop that is shifted by one column is
    // still caught. Three bytes per pixel are looked at, which are the colour values.
    for (std::uint32_t y = 0; y < 90; y += 7)
      for (std::uint32_t x = 0; x < crops[i].width; ++x)
        ASSERT_EQ(std::memcmp(img->pixel(x, y), book.flat.pixel(crops[i].left + x, y), 3), 0)
            << i << ":" << x << "," << y;
  }
  // The whole cover is sent as the bytes of the file on disk, not encoded again as the crops are.
  EXPECT_EQ(content[3]["image_url"], "data:image/png;base64," + testing::base64(png_of(book.flat)));

  json::Value p = book.provenance().at(0);
  // The roles are listed in the same order as the pictures in the request, so the record tells
  // which picture was which.
  EXPECT_EQ(p["referenceImageRoles"],
            json::Value::array({"front_cover_crop", "spine_crop", "full_wraparound_context"}));
  EXPECT_EQ(p["referenceCoverPath"], book.cover_ref);
  EXPECT_EQ(p["referenceCoverCropMode"], "front_spine_full_context");
  // The record keeps the width as the request gave it, not the 12.5 worked out from trim and
  // spine.
  EXPECT_EQ(p["fullCoverWidthIn"], 12.51);
  EXPECT_EQ(p["outputImageSize"], "2048x1536");
  EXPECT_EQ(p["usageEventIds"], json::Value::array({"gw_desk"}));
  const std::string sidecar = book.read("assets/images/generated/" + today() + "/my-book-desk-mockup.prompt.md");
  for (const std::string& line : std::vector<std::string>{"purpose: \"Book cover desk mockup\"",
                                                          "reference_cover_path: \"" + book.cover_ref + "\"",
                                                          "front_cover_reference: \"derived_from_wraparound\""})
    EXPECT_NE(sidecar.find(line + "\n"), std::string::npos) << line << "\n" << sidecar;
}

TEST(GenerateBookCoverDeskMockupImage, RefusalsSendAndWriteNothing) {
  DeskBook book;
  // The header claims 10,000 megapixels against a limit of 64, in a file of a few bytes. The
  // refusal must therefore rest on the header, before memory is set aside for the pixels.
  book.write("assets/images/huge.png", png_claiming(100000, 100000));
  // The content is a valid PNG, so the refusal depends on the file extension alone.
  book.write("assets/images/cover.gif", png_of(book.flat));
  {
    std::ofstream big(book.root / "assets/images/big.png", std::ios::binary);
    // Seeking past the end and writing one byte gives a file just over 50 MB, 52,428,802 bytes,
    // without writing all of it. The enclosing block closes the stream, so the file has its full
    // length before the cases run.
    big.seekp((std::streamoff{50} << 20) + 1);
    big << 'x';
  }
  // Rows with two faults show the order of the checks: a missing reference is reported before the
  // bad trim width "x". A width 0.02 in off the calculated 12.5 is refused, and "nan" does not
  // count as a number. The signed-out row is otherwise valid, so it passes all the other checks
  // first.
  const struct {
    json::Value extra;
    bool signed_in;
    std::string error;
  } cases[] = {
      {{{"finalPrompt", ""}}, true, "Build the ImageGen 2 desk view prompt before generating the mockup."},
      {{{"finalPrompt", "{{book}}"}}, true, "The ImageGen 2 desk view prompt still contains unresolved placeholders."},
      {{{"referenceCoverPath", "gone.png"}, {"trimWidthIn", "x"}}, true, "Reference image does not exist: gone.png"},
      {{{"referenceCoverPath", "https://example.com/c.png"}}, true, "Reference image must be a local project asset."},
      {{{"fullCoverWidthIn", "12.52"}}, true, "The full cover width does not match trim width x 2 plus spine width."},
      {{{"fullCoverHeightIn", "9.02"}}, true, "The full cover height does not match the trim height."},
      {{{"aspectRatioDecimal", "nan"}}, true, "Enter a valid aspect ratio decimal before generating the cover."},
      {{{"fullCoverHeightIn", "0"}}, true, "Enter a valid full cover height before generating the cover."},
      {{{"referenceCoverPath", "assets/images/huge.png"}},
       true,
       "Could not read reference cover image for cropping: Image is too large to open: 100000 \xc3\x97 100000 pixels "
       "(the limit is 64 megapixels)."},
      {{{"referenceCoverPath", "assets/images/big.png"}},
       true,
       "Could not read reference cover image: The file is larger than 50 MB."},
      {{{"referenceCoverPath", "assets/images/cover.gif"}},
       true,
       "Reference cover image must be PNG, JPEG, or WebP, not .gif."},
      {json::Value::object(), false, "Sign in is required to use Vozododer Managed AI."},
  };
  for (const auto& c : cases) {
    auto r = book.run("generate_book_cover_desk_mockup_image", book.request(c.extra), c.signed_in);
    ASSERT_FALSE(r.ok) << c.error;
    EXPECT_EQ(r.payload, c.error);
  }
  EXPECT_TRUE(book.gateway.received().empty());
  // The one picture left is the reference that the fixture wrote, so no refused run added a file
  // next to it.
  EXPECT_EQ(book.generated(), std::vector<std::string>{"2026-01-01/my-book-wraparound-cover.png"});
  // The refusals leave no request log either, not just no provenance.
  EXPECT_FALSE(fs::exists(book.root / ".vozododer"));
}

}  // namespace
}  // namespace voz::imgtest
