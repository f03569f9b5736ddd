// Image requests: the bodies, the image endpoint of the gateway, the image bytes of either
// kind of reply, and the size of a wrap-around cover.
#include <gtest/gtest.h>

#include "ai/transport/gateway.hpp"
#include "ai/transport/images.hpp"
#include "tests/ai/transport/fixture.hpp"

namespace voz::aitest {

using testing::Reply;
using testing::StandIn;
namespace gw = testing::gateway;

// The bodies are compared as text, so key order counts as well as content: the keys come out in
// alphabetical order at every level.
TEST(ImageBodies, Exact) {
  EXPECT_EQ(
      json::to_compact(ai::build_openai_image_generation_request_body("a fox", "gpt-image-2", "1024x1024", "high")),
      R"({"model":"gpt-image-2","output_format":"png","prompt":"a fox","quality":"high","size":"1024x1024"})");
  // Both cover bodies carry this same tool entry. The requested size goes into the tool, not to
  // the top level of the body.
  const std::string tool =
      R"({"action":"generate","background":"opaque","model":"gpt-image-2","output_format":"png","quality":"high",)"
      R"("size":"3392x2432","type":"image_generation"})";
  EXPECT_EQ(json::to_compact(ai::build_openai_book_cover_image_response_body("gpt-5.1", "cover", "3392x2432")),
            R"({"input":"cover","model":"gpt-5.5","tool_choice":{"type":"image_generation"},"tools":[)" + tool + "]}");
  // With pictures to send, the input is no longer a plain string but one user message: the text
  // part first, then an input_image part for each data URL in the order given.
  EXPECT_EQ(json::to_compact(ai::build_openai_book_cover_desk_mockup_response_body(
                "m", "desk", {"data:image/png;base64,AA==", "data:image/png;base64,AQ=="}, "3392x2432")),
            R"({"input":[{"content":[{"text":"desk","type":"input_text"},)"
            R"({"image_url":"data:image/png;base64,AA==","type":"input_image"},)"
            R"({"image_url":"data:image/png;base64,AQ==","type":"input_image"}],"role":"user"}],"model":"m",)"
            R"("tool_choice":{"type":"image_generation"},"tools":[)" +
                tool + "]}");
}

// Runs one call through four outcomes in turn: an image, a refusal by the gateway, a reply without
// the expected fields, and no connection. Each reply is queued just before the call that takes it.
TEST(ImageEndpoint, EnvelopeRepliesAndFailures) {
  AiFixture f;
  StandIn gateway;
  ai::ManagedAIRequestContext ctx{gateway.url() + "/", "tok-image-secret"};
  ai::GatewayImageCall c;
  c.project = f.book;
  // A document id of blanks only is sent as null, as the expected body below shows.
  c.document_id = "  ";
  c.feature = "book_cover_image";
  c.endpoint = "images-edits-api";
  c.body = ai::build_openai_image_generation_request_body("a fox", "gpt-image-2", "auto", "low");
  c.images = json::Value::array({"data:image/png;base64,AA=="});

  gateway.enqueue(testing::kGatewayImages, gw::raw(gw::images_b64(testing::tiny_png_base64()), "img_1"));
  auto ok = ai::send_managed_ai_image_with_debug(ctx, c);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok.value().id, "img_1");
  auto got = gateway.received(testing::kGatewayImages);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].header("Authorization"), "Bearer tok-image-secret");
  // The gateway gets an envelope: the provider body, the endpoint name and the images sit under
  // input, beside the project, document and feature. The provider body is placed there unchanged.
  EXPECT_EQ(got[0].body, R"({"documentId":null,"feature":"book_cover_image","input":{"body":)" +
                             json::to_compact(c.body) +
                             R"(,"endpoint":"images-edits-api","images":["data:image/png;base64,AA=="]},"projectId":)" +
                             AiFixture::q(f.book.string()) + "}");
  EXPECT_EQ(*ai::extract_openai_image_bytes(ok.value().response), testing::tiny_png());

  gateway.enqueue(testing::kGatewayImages, gw::error(400, "Prompt refused"));
  auto refused = ai::send_managed_ai_image_with_debug(ctx, c);
  ASSERT_FALSE(refused);
  // The gateway's own message is passed on word for word, and the failure carries the one call
  // that was made.
  EXPECT_EQ(refused.error(), "Prompt refused");
  ASSERT_EQ(refused.failure().debug_calls.size(), 1u);
  const auto& d = refused.failure().debug_calls[0];
  EXPECT_EQ(d.label, "Vozododer Managed AI Images API");
  EXPECT_EQ(d.responseStatus, 400);
  // The debug copy of the request is indented JSON, hence the space after the colon, and the
  // prompt is replaced by its length: "a fox" has 5 characters.
  EXPECT_NE(d.requestBody.find("\"prompt\": \"[redacted: 5]\""), std::string::npos) << d.requestBody;

  // An empty body with status 200 is not taken for success. It fails on the first missing field,
  // and this kind of failure carries no debug call.
  gateway.enqueue(testing::kGatewayImages, Reply::text("", 200));
  auto invalid = ai::send_managed_ai_image_with_debug(ctx, c);
  EXPECT_EQ(invalid.error(), "Vozododer Managed AI returned an invalid image response: missing field `id`");
  EXPECT_TRUE(invalid.failure().debug_calls.empty());

  ai::ManagedAIRequestContext closed{testing::closed_port_url(), "tok"};
  auto down = ai::send_managed_ai_image_with_debug(closed, c);
  EXPECT_EQ(down.error(), "Vozododer Managed AI could not generate the image.");
  ASSERT_EQ(down.failure().debug_calls.size(), 1u);
  // Without a connection there is a debug call but no status, which the formatter below turns into
  // "(no HTTP status)" with "(empty)" for the body.
  EXPECT_FALSE(down.failure().debug_calls[0].responseStatus.has_value());
  EXPECT_EQ(
      ai::format_openai_image_generation_error(down.failure()),
      "Vozododer Managed AI could not generate the image.\n\nOpenAI Responses API rejected the image request (no HTTP "
      "status).\n\n(empty)");
  // image requests write nothing into the book
  EXPECT_FALSE(fs::exists(f.book / ".vozododer"));
}

// The image may come as an image_generation_call result under output, or under data as base64 or
// as a url that has to be fetched. All three must give the same bytes.
TEST(ImageBytes, FromEitherKindOfReply) {
  StandIn files;
  files.enqueue("/img.png", Reply::text(testing::tiny_png(), 200, "image/png"));
  const std::string png = testing::tiny_png();
  const std::string b64 = testing::tiny_png_base64();
  // The first call has a null result and is passed over; the image is taken from the second.
  json::Value two_calls = {{"output", json::Value::array({{{"type", "image_generation_call"}, {"result", nullptr}},
                                                          {{"type", "image_generation_call"}, {"result", b64}}})}};
  EXPECT_EQ(*ai::extract_openai_image_bytes(two_calls), png);
  EXPECT_EQ(*ai::extract_openai_image_bytes(gw::image_generation_output(b64)), png);
  EXPECT_EQ(*ai::extract_openai_image_bytes(gw::images_url(files.url() + "/img.png")), png);
  auto fetched = files.received("/img.png");
  ASSERT_EQ(fetched.size(), 1u);
  // The url is fetched without credentials, so the token used for the provider does not travel to
  // the host that serves the picture.
  EXPECT_FALSE(fetched[0].has_header("Authorization"));

  const std::string failed = "Image generation failed. Try a different prompt or lower quality setting.";
  // This entry has broken base64 beside a url that would work, to show which of the two decides.
  json::Value both_bad = {
      {"data", json::Value::array({{{"b64_json", "not base64!"}, {"url", files.url() + "/img.png"}}})}};
  // Broken base64, a file url, a path with no picture, a closed port and replies with no usable
  // entry all end in one general message, so the caller cannot tell them apart by text.
  for (const json::Value& reply :
       {both_bad, gw::images_b64(b64.substr(0, b64.size() - 1)), gw::images_url("file:///etc/passwd"),
        gw::images_url(files.url() + "/missing.png"), gw::images_url(testing::closed_port_url() + "/x.png"),
        json::Value({{"data", json::Value::array()}}), json::Value({{"data", json::Value::array({{{"x", 1}}})}}),
        json::Value(nullptr), json::Value({{"output", json::Value::array()}})}) {
    auto r = ai::extract_openai_image_bytes(reply);
    ASSERT_FALSE(r) << reply;
    EXPECT_EQ(r.error(), failed);
  }
  // the b64_json that failed was not followed by its url
  EXPECT_EQ(files.received("/img.png").size(), 1u);
}

// Needs an address of this machine other than loopback and is skipped where there is none.
TEST(ImageBytes, PlainHttpOnlyOnThisComputer) {
  const std::string ip = testing::non_loopback_ipv4();
  if (ip.empty()) GTEST_SKIP() << "no non-loopback IPv4 address";
  // Listening on every interface makes one server reachable by both addresses, so the refusal
  // below depends on the address alone and not on a failed connection.
  StandIn everywhere("0.0.0.0");
  everywhere.fallback("/img.png",
                      [](const testing::Received&) { return Reply::text(testing::tiny_png(), 200, "image/png"); });
  const std::string port = std::to_string(everywhere.port());
  EXPECT_EQ(*ai::extract_openai_image_bytes(gw::images_url("http://127.0.0.1:" + port + "/img.png")),
            testing::tiny_png());
  EXPECT_EQ(everywhere.received("/img.png").size(), 1u);
  // the same server reached over the network by plain http: refused before any request
  auto r = ai::extract_openai_image_bytes(gw::images_url("http://" + ip + ":" + port + "/img.png"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Image generation failed. Try a different prompt or lower quality setting.");
  // Still the one request from the loopback address: the second url never reached the server.
  EXPECT_EQ(everywhere.received("/img.png").size(), 1u);
}

// The cover spread is two widths plus the spine, by the height. For 6 x 9 with a 0.5 spine that is
// 12.5 by 9, about 1.39, and 3392 / 2432 is about 1.39 too. For 4 x 12 with a spine of 4 it is 12
// by 12, hence a square.
TEST(CoverSize, Dimensions) {
  struct Row {
    double w, h, spine;
    // Holds either the size or the error text; the loop picks whichever the call returned. The 8 x
    // 8 row with a spine of 8 is 24 by 8, exactly 3:1 and still accepted. The limit also holds for
    // tall covers: 1 x 30 with a spine of 1 is 3 by 30 and gets the same message.
    const char* expected;
  } rows[] = {
      {6, 9, 0.5, "3392x2432"},
      {8.5, 11, 1, "3680x2240"},
      {4, 12, 4, "2880x2880"},
      {8, 8, 8, "3840x1280"},
      {6, 9, 0, "Enter valid positive cover dimensions before generating the cover."},
      {30, 10, 1, "The calculated cover aspect ratio must be no wider than 3:1."},
      {1, 30, 1, "The calculated cover aspect ratio must be no wider than 3:1."},
  };
  for (const auto& row : rows) {
    auto r = ai::book_cover_image_size_for_dimensions(row.w, row.h, row.spine);
    EXPECT_EQ(r ? *r : r.error(), row.expected) << row.w << "x" << row.h << "+" << row.spine;
  }
  // Blanks round the number are dropped, and the second argument is the name used in the error
  // text.
  EXPECT_EQ(*ai::parse_cover_dimension(" 6.25 ", "trim width"), 6.25);
  // Only a plain, finite number above zero passes. Inf, NaN and 0x10 are forms that C's strtod
  // accepts, and 1e400 is too large for a double, so each of them needs its own refusal.
  for (const char* bad : {"6 in", "0", "-2", "inf", "NaN", "0x10", "", "1e400"})
    EXPECT_EQ(ai::parse_cover_dimension(bad, "trim width").error(),
              "Enter a valid trim width before generating the cover.")
        << bad;
}

// Without debug calls the text is the message alone. With several, the last call supplies status
// and body: the first one here is blank and must leave no trace in the result.
TEST(ImageErrorText, LastCallStatusAndBody) {
  ai::ProviderFailure f{"Vozododer Managed AI could not complete the request.", {}};
  EXPECT_EQ(ai::format_openai_image_generation_error(f), f.message);
  records::AIProviderDebugCall call;
  call.responseStatus = 400;
  call.responseBody = "{\n  \"error\": {\n    \"message\": \"bad\"\n  }\n}";
  f.debug_calls = {records::AIProviderDebugCall{}, call};
  EXPECT_EQ(ai::format_openai_image_generation_error(f),
            f.message + "\n\nOpenAI Responses API rejected the image request (400).\n\n" + call.responseBody);
}

// The reply of 1000 bytes is over the cap of 100, and the caller gets an error instead of a
// shortened body. A file url is refused by the client itself, whatever its caller checks.
TEST(HttpClient, ReplySizeCapAndProtocols) {
  StandIn server;
  server.enqueue("/big", Reply::text(std::string(1000, 'x')));
  ai::http::Request req;
  req.url = server.url() + "/big";
  req.limits.max_response_bytes = 100;
  auto r = ai::http::send(req);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The reply is larger than 100 bytes.");
  ai::http::Request file;
  file.url = "file:///etc/hostname";
  EXPECT_FALSE(ai::http::send(file));
}

}  // namespace voz::aitest
