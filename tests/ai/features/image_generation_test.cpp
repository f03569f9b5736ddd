// generate_openai_image through the command table against the gateway stand-in: the exact
// envelope sent, the image, sidecar and provenance record kept, reference images and crops,
// the refusals that send or write nothing, and runs that must never lose or overwrite images.
#include <cstring>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "ai/features/image_generation.hpp"
#include "tests/ai/features/image_book.hpp"
#include "tests/support/paused_runner.hpp"

namespace voz::imgtest {
namespace {

TEST(GenerateOpenAIImage, SendsThePlainBodyAndKeepsImageSidecarAndProvenance) {
  ImageBook book;
  const std::string png = png_of(ctest::pattern_image(16, 8));
  book.gateway.enqueue(testing::kGatewayImages, gw::raw(gw::images_b64(testing::base64(png)), "gw_img_1"));
  // Queued ahead for the repeat of the same request at the end of this test; its own id keeps the
  // two runs apart.
  book.gateway.enqueue(testing::kGatewayImages, gw::raw(gw::images_b64(testing::base64(png)), "gw_img_2"));
  // Several values are deliberately untidy. The blank model becomes gpt-image-2, "High" with a
  // capital is not taken as a quality and becomes auto, and the blank look label becomes null.
  // Codex entry ids are trimmed and blank ones dropped, while the source document id keeps its
  // spaces.
  const json::Value request = {{"projectPath", book.path()},
                               {"prompt", "  A red fox, at dawn!\n"},
                               {"model", "  "},
                               {"size", "2048x1152"},
                               {"quality", "High"},
                               {"purpose", "Codex reference"},
                               {"imageLookId", "watercolor"},
                               {"imageLookLabel", " "},
                               {"sourceDocumentId", " codex/characters/fox.md "},
                               {"codexEntryIds", json::Value::array({" codex/characters/fox.md ", "  "})}};
  auto r = book.run("generate_openai_image", request);
  ASSERT_TRUE(r.ok) << r.payload;

  const std::string rel = "assets/images/generated/" + today() + "/a-red-fox-at-dawn.png";
  const json::Value v = r.value();
  // The reply is compared as text, so the order of its keys is pinned too. The provenance id
  // differs from run to run and is therefore read back from the reply itself.
  EXPECT_EQ(r.payload, "{\"provider\":\"openai\",\"model\":\"gpt-image-2\",\"relativePath\":\"" + rel +
                           "\",\"resolvedPath\":\"" + (book.root / rel).string() +
                           "\",\"prompt\":\"A red fox, at dawn!\",\"promptSummary\":\"A red fox, at dawn!\","
                           "\"provenanceId\":\"" +
                           v["provenanceId"].get<std::string>() + "\"}");
  // Without a crop the picture is stored byte for byte as the gateway sent it, not decoded and
  // encoded again.
  EXPECT_EQ(book.read(rel), png);

  auto got = book.gateway.received(testing::kGatewayImages);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].header("Authorization"), "Bearer tok-image-secret");
  // Comparing the raw body pins the key order and shows that the access token travels in the
  // header alone. With no references the images list is still sent, empty.
  EXPECT_EQ(
      got[0].body,
      R"({"documentId":" codex/characters/fox.md ","feature":"image_generation","input":{"body":{"model":"gpt-image-2",)"
      R"("output_format":"png","prompt":"A red fox, at dawn!","quality":"auto","size":"2048x1152"},)"
      R"("endpoint":"images-generations-api","images":[]},"projectId":)" +
          json::to_compact(json::Value(book.path())) + "}");

  auto prov = book.provenance();
  ASSERT_EQ(prov.size(), 1u);
  json::Value p = prov[0];
  // The id in the reply is the one link from the caller to this record, so the two must agree.
  EXPECT_EQ(p["id"], v["provenanceId"]);
  EXPECT_EQ(p["operationId"].get<std::string>().rfind("op_", 0), 0u);
  // These three values change with each run. Once they are gone the rest can be compared whole, so
  // an added or missing key fails the test as well.
  p.erase("id");
  p.erase("createdAt");
  p.erase("operationId");
  // The usage event id is the one the gateway gave with its reply, gw_img_1, which ties the record
  // to that request.
  EXPECT_EQ(
      p, json::parse(R"({"provider":"openai-image","model":"gpt-image-2","imageGenerationMode":"images-generations-api",
      "imageReasoningEffort":null,"requestedImageModel":null,"imageLookId":"watercolor","imageLookLabel":null,
      "referenceImageRefs":[],"imagePurpose":"Codex reference","outputCrop":null,"requestedImageSize":"2048x1152",
      "outputImageSize":"2048x1152","sourceDocumentId":" codex/characters/fox.md ","sourceSelectionHash":null,
      "codexEntryIds":["codex/characters/fox.md"],"outputAssetPaths":[")" +
                     rel + R"("],
      "imagePrompt":"A red fox, at dawn!","promptTemplateVersion":"ai-prompts-v1","usageEventIds":["gw_img_1"],
      "acceptedByUser":false})")
             .value());

  // The sidecar differs from the record in how it shows absent values: the null reasoning effort
  // is written as "none", and the blank look label gets no line at all.
  EXPECT_EQ(book.read("assets/images/generated/" + today() + "/a-red-fox-at-dawn.prompt.md"),
            "---\n"
            "type: generated_image_prompt\n"
            "provider: openai-image\n"
            "model: \"gpt-image-2\"\n"
            "image_generation_mode: \"images-generations-api\"\n"
            "image_reasoning_effort: \"none\"\n"
            "image_look_id: \"watercolor\"\n"
            "size: \"2048x1152\"\n"
            "quality: \"auto\"\n"
            "reference_image_refs: []\n"
            "image: \"" +
                rel +
                "\"\n"
                "provenance_id: \"" +
                v["provenanceId"].get<std::string>() +
                "\"\n"
                "purpose: \"Codex reference\"\n"
                "prompt_summary: \"A red fox, at dawn!\"\n"
                "---\n\n# Image Prompt\n\n```text\nA red fox, at dawn!\n```\n");

  // the same prompt again the same day: a free name beside the first, nothing replaced, no
  // usage ledger or request trace for image requests
  auto again = book.run("generate_openai_image", request);
  ASSERT_TRUE(again.ok) << again.payload;
  EXPECT_EQ(again.value()["relativePath"], "assets/images/generated/" + today() + "/a-red-fox-at-dawn-2.png");
  // Two images and two sidecars. A second run that reused either of the first run's names would
  // leave fewer than four files.
  EXPECT_EQ(book.generated().size(), 4u);
  EXPECT_NE(again.value()["provenanceId"], v["provenanceId"]);
  EXPECT_FALSE(fs::exists(book.root / ".vozododer/ai/usage.jsonl"));
  EXPECT_FALSE(fs::exists(book.root / ".vozododer/logs/ai-provider-requests.jsonl"));
}

TEST(GenerateOpenAIImage, ReferenceImagesGoBesideTheBodyAndTheCropIsKept) {
  ImageBook book;
  const std::string portrait = png_of(ctest::pattern_image(3, 2));
  book.write("assets/images/characters/mara/portrait.png", portrait);
  // The content is no real picture and the extension is in capitals. The run still sends these
  // bytes as image/jpeg, so the type follows from the file name, whatever its case.
  book.write("assets/images/characters/mara/sketch.JPG", "jpeg bytes");
  const core::DecodedImage generated = ctest::pattern_image(40, 30);
  book.gateway.enqueue(testing::kGatewayImages, gw::raw(gw::images_b64(testing::base64(png_of(generated))), "gw_r"));
  // The three references show the accepted forms: a blank one is skipped, the angle brackets and
  // "|300" are stripped from the second, and a bare file name is found in a folder below the
  // book's images. The crop is given by position as width, height and anchor.
  auto r = book.run("generate_openai_image",
                    {{"projectPath", book.path()},
                     {"prompt", "Mara on the pier"},
                     {"model", "gpt-image-2"},
                     {"size", "512x512"},
                     {"quality", "high"},
                     {"referenceImageRefs",
                      json::Value::array({"  ", "<assets/images/characters/mara/portrait.png|300>", "sketch.JPG"})},
                     {"outputCrop", json::Value::array({12, 10, "right"})}});
  ASSERT_TRUE(r.ok) << r.payload;
  auto got = book.gateway.received(testing::kGatewayImages);
  ASSERT_EQ(got.size(), 1u);
  const json::Value input = got[0].json()["input"];
  // Having reference images is what moves the request from the generations endpoint to the edits
  // endpoint.
  EXPECT_EQ(input["endpoint"], "images-edits-api");
  // The edits body has no output_format, and the requested 512x512 is sent as auto.
  EXPECT_EQ(
      input["body"],
      json::parse(R"({"model":"gpt-image-2","prompt":"Mara on the pier","quality":"high","size":"auto"})").value());
  // The pictures keep the order of the references, and fileName is the last part of the path
  // without its folders.
  EXPECT_EQ(input["images"],
            json::Value::array(
                {{{"base64", testing::base64(portrait)}, {"fileName", "portrait.png"}, {"mimeType", "image/png"}},
                 {{"base64", testing::base64("jpeg bytes")}, {"fileName", "sketch.JPG"}, {"mimeType", "image/jpeg"}}}));

  // the right-hand 12 × 10 window, vertically centred, pixel for pixel
  auto saved = core::decode_image(book.read(r.value()["relativePath"]));
  // The decoded picture is read through saved below, so a failed decode has to end the test here.
  ASSERT_TRUE(saved.ok()) << saved.error();
  ASSERT_EQ(saved->width, 12u);
  ASSERT_EQ(saved->height, 10u);
  // The window starts at 40 - 12 = 28 across, because of the right anchor, and at (30 - 10) / 2 =
  // 10 down. Three bytes are compared for each pixel.
  for (std::uint32_t y = 0; y < 10; ++y)
    for (std::uint32_t x = 0; x < 12; ++x)
      ASSERT_EQ(std::memcmp(saved->pixel(x, y), generated.pixel(28 + x, 10 + y), 3), 0) << x << "," << y;

  const json::Value p = book.provenance().at(0);
  EXPECT_EQ(p["imageGenerationMode"], "images-edits-api");
  // The cleaned references are recorded: the brackets, width and blank entry are gone, but the
  // bare name stays as it was given, not expanded to the path where it was found.
  EXPECT_EQ(p["referenceImageRefs"], json::Value::array({"assets/images/characters/mara/portrait.png", "sketch.JPG"}));
  EXPECT_EQ(p["outputCrop"], json::parse(R"({"anchor":"right","height":10,"width":12})").value());
  // The requested size is the one sent to the gateway, auto, and not the 512x512 of the caller.
  // The output size is that of the picture after cropping.
  EXPECT_EQ(p["requestedImageSize"], "auto");
  EXPECT_EQ(p["outputImageSize"], "12x10");
  EXPECT_EQ(r.value()["relativePath"], "assets/images/generated/" + today() + "/mara-on-the-pier.png");
  const std::string sidecar = book.read("assets/images/generated/" + today() + "/mara-on-the-pier.prompt.md");
  // The sidecar's size line follows the cropped picture as well, so it matches the file it lies
  // beside.
  EXPECT_NE(sidecar.find("size: \"12x10\"\n"), std::string::npos) << sidecar;
  EXPECT_NE(
      sidecar.find("reference_image_refs:\n  - \"assets/images/characters/mara/portrait.png\"\n  - \"sketch.JPG\"\n"),
      std::string::npos)
      << sidecar;
}

TEST(GenerateOpenAIImage, NamesFromThePromptSummary) {
  ImageBook book;
  const std::string png = testing::tiny_png();
  // One standing answer serves the whole table, so a new row needs no reply queued for it.
  book.gateway.fallback(testing::kGatewayImages,
                        [&](const testing::Received&) { return gw::raw(gw::images_b64(testing::base64(png))); });
  // 271 characters, long enough to pass both limits. The file name stops after 64 letters, inside
  // the run of a's, while the summary keeps 70 + 1 + 68 = 139 characters and adds three dots.
  const std::string long_prompt = std::string(70, 'a') + " " + std::string(200, 'b');
  // Prompts with no ASCII letter or digit give nothing to build a name from and fall back to
  // generated-image, while their summary keeps the original characters.
  const struct {
    std::string prompt;
    std::string name;
    std::string summary;
  } cases[] = {
      {"???  !!!", "generated-image.png", "??? !!!"},
      {"\xe6\x9d\xb1\xe4\xba\xac\xe3\x81\xae\xe5\xa4\x9c", "generated-image.png",
       "\xe6\x9d\xb1\xe4\xba\xac\xe3\x81\xae\xe5\xa4\x9c"},
      {long_prompt, std::string(64, 'a') + ".png", std::string(70, 'a') + " " + std::string(68, 'b') + "..."},
      {"one\n\n two\tthree", "one-two-three.png", "one two three"},
  };
  for (const auto& c : cases) {
    auto r = book.run("generate_openai_image", {{"projectPath", book.path()}, {"prompt", c.prompt}, {"model", ""}});
    ASSERT_TRUE(r.ok) << r.payload;
    const std::string rel = r.value()["relativePath"];
    // Just the start of the name is compared, without ".png". The first two rows both lead to
    // generated-image in the same folder, so the second file carries a number after it.
    EXPECT_EQ(fs::path(rel).filename().string().substr(0, c.name.size() - 4), c.name.substr(0, c.name.size() - 4))
        << rel;
    EXPECT_EQ(r.value()["promptSummary"], c.summary);
  }
  EXPECT_EQ(ai::summarize_prompt(std::string(140, 'x')), std::string(140, 'x'));
  // The double space shrinks to one, leaving 138 + 1 + 2 = 141 characters, one over the limit of
  // 140. Cutting to 139 leaves a space at the end, which is dropped before the dots are added.
  EXPECT_EQ(ai::summarize_prompt(std::string(138, 'x') + "  yz"), std::string(138, 'x') + "...");
}

TEST(GenerateOpenAIImage, RefusalsSendAndWriteNothing) {
  ImageBook book;
  // A valid reference for the row that pairs it with a missing one: a single bad reference is
  // enough to refuse the whole request.
  book.write("assets/images/real.png", testing::tiny_png());
  fs::create_directories(book.home.root / "outside");
  // The target of the link really exists, so the refusal comes from where it lies and not from a
  // dangling link.
  std::ofstream(book.home.root / "outside/secret.png") << "x";
  fs::create_symlink(book.home.root / "outside/secret.png", book.root / "assets/images/escape.png");
  const json::Value base = {{"projectPath", book.path()}, {"prompt", "A harbor"}, {"model", "gpt-image-2"}};
  // Works on a copy of base, so the keys set for one row do not leak into the next.
  auto with = [&](json::Value extra) {
    json::Value r = base;
    for (auto& [k, v] : extra.items()) r[k] = v;
    return r;
  };
  // Rows with signed_in false go out without gateway address or token. The first does so and still
  // gets the prompt error, which shows that the prompt is checked before the sign-in. The row with
  // a blank token is marked signed in, because run() fills in a token just when the key is absent.
  const struct {
    json::Value request;
    bool signed_in;
    std::string error;
  } cases[] = {
      {with({{"prompt", " \n\t"}}), false, "Add an image prompt before generating."},
      {with({{"aiAccessToken", "  "}}), true, "Sign in is required to use Vozododer Managed AI."},
      {base, false, "Sign in is required to use Vozododer Managed AI."},
      {with({{"referenceImageRefs", json::Value::array({"https://example.com/a.png"})}}), true,
       "Reference image must be a local project asset."},
      {with({{"referenceImageRefs", json::Value::array({"../outside/secret.png"})}}), true,
       "Reference image path must stay inside the project."},
      {with({{"referenceImageRefs", json::Value::array({"real.png", "missing.png"})}}), true,
       "Reference image does not exist: missing.png"},
      // a link out of the book is no file of the book
      {with({{"referenceImageRefs", json::Value::array({"assets/images/escape.png"})}}), true,
       "Reference image does not exist: assets/images/escape.png"},
      {with({{"projectPath", (book.root / "nope").string()}}), true,
       "Project path is not a directory: " + (book.root / "nope").string()},
  };
  for (const auto& c : cases) {
    auto r = book.run("generate_openai_image", c.request, c.signed_in);
    ASSERT_FALSE(r.ok) << c.request;
    EXPECT_EQ(r.payload, c.error) << c.request;
  }
  // A blank model is accepted elsewhere and gets the default, but the key itself must be there.
  // This call bypasses run() and is refused while its arguments are read.
  auto missing_model =
      testing::call("generate_openai_image",
                    json::to_compact(json::Value{{"request", {{"projectPath", book.path()}, {"prompt", "x"}}}}));
  EXPECT_EQ(missing_model.payload, "invalid args `request` for command `generate_openai_image`: missing field `model`");
  // The rows share one book and one gateway, so these checks after the loop cover each refusal
  // above together.
  EXPECT_TRUE(book.gateway.received().empty());
  EXPECT_TRUE(book.generated().empty());
  EXPECT_FALSE(fs::exists(book.root / ".vozododer/ai/provenance.jsonl"));
}

TEST(GenerateOpenAIImage, FailedRunsLeaveNothingBehind) {
  ImageBook book;
  const std::string png_b64 = testing::base64(png_of(ctest::pattern_image(10, 10)));
  // A second server that plays the host of a finished picture, used by the run at the end that
  // gets an address instead of image data.
  StandIn files;
  files.enqueue("/img.png", Reply::text(png_of(ctest::pattern_image(4, 4)), 200, "image/png"));
  const std::string failed = "Image generation failed. Try a different prompt or lower quality setting.";
  // The gateway's own error text is passed on to the user, while a reply that is not JSON and a
  // closed port share one general message. The two crop rows fail after a good picture has
  // arrived, for example 11 wide from a 10x10 image, so they show that nothing is saved before the
  // crop succeeds.
  const struct {
    std::vector<Reply> replies;
    json::Value extra;
    std::string gateway_url;
    std::string error;
  } cases[] = {
      {{gw::error(402, "Your image allowance is used up.")},
       json::Value::object(),
       "",
       "Your image allowance is used up."},
      {{Reply::text("<html>oops</html>", 500, "text/html")},
       json::Value::object(),
       "",
       "Vozododer Managed AI could not generate the image."},
      {{}, json::Value::object(), testing::closed_port_url(), "Vozododer Managed AI could not generate the image."},
      {{gw::raw(gw::images_b64("not base64!"))}, json::Value::object(), "", failed},
      {{gw::raw(json::Value{{"data", json::Value::array()}})}, json::Value::object(), "", failed},
      {{Reply::json({{"id", 3}})},
       json::Value::object(),
       "",
       "Vozododer Managed AI returned an invalid image response: invalid type: integer `3`, expected a string"},
      {{gw::raw(gw::images_b64(png_b64))},
       {{"outputCrop", {{"width", 11}, {"height", 4}}}},
       "",
       "Image generated, but the spine crop failed: Crop target 11x4 is larger than generated image 10x10."},
      {{gw::raw(gw::images_b64(png_b64))},
       {{"outputCrop", {{"width", 0}, {"height", 4}}}},
       "",
       "Image generated, but the spine crop failed: Crop dimensions must be greater than zero."},
  };
  for (const auto& c : cases) {
    // Replies are queued row by row and must be used up by that row, since a leftover would answer
    // the next request. The closed-port row never reaches this server and queues none.
    for (const auto& reply : c.replies) book.gateway.enqueue(testing::kGatewayImages, reply);
    json::Value request = {{"projectPath", book.path()}, {"prompt", "A harbor"}, {"model", "gpt-image-2"}};
    for (auto& [k, v] : c.extra.items()) request[k] = v;
    if (!c.gateway_url.empty()) request["aiGatewayUrl"] = c.gateway_url;
    auto r = book.run("generate_openai_image", request);
    ASSERT_FALSE(r.ok) << c.error;
    // The start of the message is enough, so details that follow the expected text do not matter.
    EXPECT_EQ(r.payload.substr(0, c.error.size()), c.error);
  }
  // Checked before the successful run below, which does write an image and a record.
  EXPECT_TRUE(book.generated().empty());
  EXPECT_FALSE(fs::exists(book.root / ".vozododer/ai/provenance.jsonl"));

  // an image reply by address: fetched without the access token
  book.gateway.enqueue(testing::kGatewayImages, gw::raw(gw::images_url(files.url() + "/img.png")));
  auto by_url =
      book.run("generate_openai_image", {{"projectPath", book.path()}, {"prompt", "A harbor"}, {"model", ""}});
  ASSERT_TRUE(by_url.ok) << by_url.payload;
  ASSERT_EQ(files.received("/img.png").size(), 1u);
  EXPECT_FALSE(files.received("/img.png")[0].has_header("Authorization"));
  EXPECT_EQ(book.read(by_url.value()["relativePath"]), png_of(ctest::pattern_image(4, 4)));
}

TEST(GenerateOpenAIImage, AFailedProvenanceWriteRemovesTheImageAndIsLogged) {
  ImageBook book;
  // A plain file in this place keeps the folder from being created, so the provenance write fails
  // after the image has been received. The log lies in another folder and can still be written.
  book.write(".vozododer/ai", "a file where the AI records folder belongs");
  book.gateway.enqueue(testing::kGatewayImages, gw::raw(gw::images_b64(testing::tiny_png_base64())));
  auto r = book.run("generate_openai_image", {{"projectPath", book.path()}, {"prompt", "A harbor"}, {"model", ""}});
  ASSERT_FALSE(r.ok);
  // Naming each leftover file tells more than a failed check for an empty list.
  for (const auto& f : book.generated()) ADD_FAILURE() << "left behind: " << f;
  // logged like every other lost provenance record, naming the image it was for
  bool logged = false;
  // The log may hold lines of other events, so the one of interest is picked by its event name.
  for (const auto& line : book.lines(".vozododer/logs/app.jsonl"))
    if (line["event"] == "ai.provenance_write_failed") {
      logged = true;
      EXPECT_EQ(line["level"], "error");
      EXPECT_EQ(line["feature"], "image_generation");
      EXPECT_EQ(line["operationId"].get<std::string>().rfind("op_", 0), 0u);
      // The caller's error text comes back in the log twice: after a fixed opening in the message
      // and alone in the metadata.
      EXPECT_EQ(line["message"], "Could not save the AI provenance record: " + r.payload);
      EXPECT_EQ(line["metadata"]["error"], r.payload);
      // The size must hold before the first path is read on the next line.
      ASSERT_EQ(line["metadata"]["outputAssetPaths"].size(), 1u);
      EXPECT_EQ(line["metadata"]["outputAssetPaths"][0].get<std::string>().rfind("assets/images/generated/", 0), 0u);
    }
  // Without this flag a log that lacks the event would skip the checks in the loop and the test
  // would pass.
  EXPECT_TRUE(logged);
}

TEST(GenerateOpenAIImage, RunsAtTheSameTimeKeepEveryImage) {
  ImageBook book;
  book.gateway.fallback(testing::kGatewayImages, [](const testing::Received& req) {
    // each answer a different picture, so a lost or overwritten image shows
    const std::string size = req.json()["input"]["body"]["prompt"].get<std::string>();
    // The width depends on the length of the prompt: 16 characters give 4 + 16 % 7 = 6, and 17
    // give 7.
    return gw::raw(
        gw::images_b64(testing::base64(png_of(ctest::pattern_image(4 + static_cast<int>(size.size() % 7), 4)))),
        "gw_" + size);
  });
  constexpr int kRuns = 6;
  // Sized before the threads start, so each one writes to its own slot and the vector never grows
  // under them; no lock is needed.
  std::vector<testing::CallResult> results(kRuns);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRuns; ++i)
    threads.emplace_back([&, i] {
      // The added spaces make the prompts differ in length but not in the name built from them.
      // The runs therefore compete for the same harbor-at-night file name.
      results[i] = book.run(
          "generate_openai_image",
          {{"projectPath", book.path()}, {"prompt", "Harbor at night" + std::string(i, ' ') + "."}, {"model", ""}});
    });
  // The results may be read just after the threads have ended, and the threads use locals of this
  // test by reference.
  for (auto& t : threads) t.join();
  std::set<std::string> paths;
  for (int i = 0; i < kRuns; ++i) {
    ASSERT_TRUE(results[i].ok) << results[i].payload;
    paths.insert(results[i].value()["relativePath"].get<std::string>());
    // each sidecar names its own image and its own provenance record
    const std::string rel = results[i].value()["relativePath"];
    // Removes the four characters of ".png" to reach the sidecar, so a numbered image must have a
    // sidecar with the same number.
    const std::string sidecar = book.read(rel.substr(0, rel.size() - 4) + ".prompt.md");
    EXPECT_NE(sidecar.find("image: \"" + rel + "\""), std::string::npos);
    EXPECT_NE(sidecar.find(results[i].value()["provenanceId"].get<std::string>()), std::string::npos);
  }
  // The set drops duplicates, so six entries mean that no two runs reported the same file.
  EXPECT_EQ(paths.size(), static_cast<std::size_t>(kRuns));
  // An image and a sidecar for each run, twelve files. Together with the six provenance records
  // below, this shows that no concurrent write was lost.
  EXPECT_EQ(book.generated().size(), static_cast<std::size_t>(2 * kRuns));
  EXPECT_EQ(book.provenance().size(), static_cast<std::size_t>(kRuns));
}

// The book opened in another process while a run stands between writing its image and giving it
// its name: the opening's sweep for what killed writers left does not take the image.
TEST(GenerateOpenAIImage, OpeningTheBookMeanwhileLeavesTheImageBeingWritten) {
  // Stopping the run at a chosen system call depends on strace, so the test is skipped where
  // tracing is not possible.
  if (!testing::PausedRunner::available()) GTEST_SKIP() << "strace cannot trace a process here";
  ImageBook book;
  const std::string png = png_of(ctest::pattern_image(8, 8));
  book.gateway.enqueue(testing::kGatewayImages, gw::raw(gw::images_b64(testing::base64(png)), "gw_img_1"));
  // Written out with address and token because the runner takes the finished arguments; run() is
  // not there to merge them in.
  const json::Value request = {{"request",
                                {{"projectPath", book.path()},
                                 {"prompt", "Lighthouse in fog"},
                                 {"model", ""},
                                 {"aiGatewayUrl", book.gateway.url()},
                                 {"aiAccessToken", "tok-image-secret"}}}};
  // the run's first synced write: the image under its temporary name
  testing::PausedRunner run({"generate_openai_image", json::to_compact(request)}, "fsync", 1);
  // The run must be standing still before the book is opened. Otherwise the opening could come
  // before or after the write and the test would prove nothing.
  ASSERT_TRUE(run.wait_until_stopped()) << run.result().err;
  // Runs to its end while the first run is still stopped, so its sweep meets the image under its
  // temporary name.
  const testing::RunnerResult opened =
      testing::run_runner({"open_vozododer_project", json::to_compact(json::Value{{"projectPath", book.path()}})});
  ASSERT_EQ(opened.exit_code, 0) << opened.err;
  // Resumed just now, after the opening has finished, so giving the image its final name depends
  // on the temporary file having survived.
  const testing::RunnerResult& done = run.resume_and_finish();
  ASSERT_EQ(done.exit_code, 0) << done.err;
  // The exact list also shows that no temporary file stays behind once the run is done.
  EXPECT_EQ(book.generated(),
            (std::vector<std::string>{today() + "/lighthouse-in-fog.png", today() + "/lighthouse-in-fog.prompt.md"}));
  // The bytes are compared as well, since a file with the right name could still be empty or cut
  // short.
  EXPECT_EQ(book.read("assets/images/generated/" + today() + "/lighthouse-in-fog.png"), png);
  EXPECT_EQ(book.provenance().size(), 1u);
}

}  // namespace
}  // namespace voz::imgtest
