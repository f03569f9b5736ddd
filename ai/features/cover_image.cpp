/*
 * Turns a finished prompt into a saved cover picture through one gateway request. Both generators
 * keep the same order: prompt and dimension checks, sign-in, file name, send, then save, so input
 * that fails a check never reaches the paid call. The wraparound cover works out its full size
 * from trim and spine, while the desk mock-up takes the full size from its request, checks it and
 * sends reference pictures made from an existing cover. One operation id links the send, the
 * provenance and the save, and the sidecar is written through a callback during the save.
 */
#include "ai/features/cover_image.hpp"

#include <cmath>

#include "ai/features/image_generation.hpp"
#include "ai/transport/gateway.hpp"
#include "ai/transport/images.hpp"
#include "ai/transport/settings.hpp"
#include "codex/assets/cover_crops.hpp"
#include "codex/assets/references.hpp"
#include "codex/assets/sidecars.hpp"
#include "core/clock.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"

namespace voz::ai {

namespace fs = std::filesystem;

namespace {

// The picture model, as distinct from the model of the Responses request, which the caller may
// choose. This name and the three settings below it go into the provenance and the sidecar but are
// not passed to the body builders, so a change here alters only what is recorded.
constexpr std::string_view kImageModel = "gpt-image-2";
constexpr std::string_view kQuality = "high";
constexpr std::string_view kOutputFormat = "png";
constexpr std::string_view kBackground = "opaque";
// The mock-up has a fixed 4 to 3 size (2048 / 1536 = 1.33) whatever the book's proportions, while
// the wraparound size is worked out from the trim and spine.
constexpr std::string_view kDeskSize = "2048x1536";
// the gateway feature ids of the two image calls
constexpr std::string_view kCoverFeature = "book_cover_generation";
constexpr std::string_view kMockupFeature = "book_cover_desk_mockup_generation";

// One half of a pair is enough to refuse the prompt: "{{title" is caught just as "{{title}}" is,
// so a half-filled template does not get sent.
bool has_placeholder(std::string_view prompt) {
  return prompt.find("{{") != std::string_view::npos || prompt.find("}}") != std::string_view::npos;
}

// The reply's image, or the error text of a failed send.
struct SentImage {
  // The picture itself, handed on to the save as it was extracted.
  std::string bytes;
  // Kept for the provenance, where it becomes the single entry of usageEventIds and ties the
  // picture to the gateway's reply.
  std::string reply_id;
};

// Shared by both generators, which differ only in feature id and body. The body is taken by value
// and moved on, because the mock-up's body carries whole encoded pictures.
Result<SentImage> send_cover_request(const ManagedAIRequestContext& context, const fs::path& root,
                                     const std::string& book_path, std::string_view feature,
                                     const std::string& operation_id, json::Value body) {
  GatewayTextCall call;
  call.project = root;
  call.document_id = book_path;
  call.feature = std::string(feature);
  call.operation_id = operation_id;
  call.stage = "request";
  call.body = std::move(body);
  DebugCalls debug_calls;
  auto reply = send_managed_ai_raw_response_with_debug(context, call, debug_calls);
  // A failed send is turned into a readable message here, so the generators can pass the error
  // straight up.
  if (!reply) return err(format_openai_image_generation_error(reply.failure()));
  // A reply can arrive and still yield no picture; that ends as an error too, before anything is
  // saved.
  VOZ_TRY(bytes, extract_openai_image_bytes(reply.value().response));
  return SentImage{std::move(bytes), reply.value().id};
}

// The file name from the title: the slug (cut to its limit) and the suffix, or the fallback.
std::string cover_file_name(std::string_view title, std::string_view suffix, std::string_view fallback) {
  // A title with the slug "lost-harbor" gives "lost-harbor-wraparound-cover.png". The fallback is
  // a whole file name, since a bare suffix would start with a hyphen.
  const std::string slug = generated_image_slug(title);
  return slug.empty() ? std::string(fallback) : slug + std::string(suffix);
}

// A template because the two request records are separate types that share bookTitle, authorName
// and bookPath. The caller adds the dimensions and its own keys to the object returned.
template <class Request>
json::Value common_provenance(const Request& request, const std::string& model, std::string_view api_path,
                              std::string_view size, const std::string& prompt, const std::string& operation_id,
                              const std::string& reply_id) {
  // The picture starts as not accepted by the user; nothing in the two generators changes that
  // flag.
  return {{"provider", "openai-image"},
          {"model", model},
          {"imageModel", kImageModel},
          {"apiPath", api_path},
          {"quality", kQuality},
          {"outputFormat", kOutputFormat},
          {"background", kBackground},
          {"requestedImageSize", size},
          {"outputImageSize", size},
          {"bookTitle", request.bookTitle},
          {"authorName", request.authorName},
          {"bookPath", request.bookPath},
          {"imagePrompt", prompt},
          {"promptTemplateVersion", "ai-prompts-v1"},
          {"operationId", operation_id},
          {"usageEventIds", json::Value::array({reply_id})},
          {"acceptedByUser", false}};
}

// Many neighbouring arguments have the same string type, so two swapped at a call would still
// compile. Keep the order the same in both write_sidecar callbacks.
codex::CoverImageSidecar cover_sidecar(const fs::path& root, const fs::path& image, const std::string& relative,
                                       const std::string& prompt, const std::string& summary,
                                       const codex::CoverDimensions& dims, const std::string& model,
                                       std::string_view size, std::string_view api_path, const std::string& created_at,
                                       const std::string& provenance_id) {
  codex::CoverImageSidecar s;
  s.project_root = root;
  s.image_path = image;
  s.image_relative_path = relative;
  s.prompt = prompt;
  s.prompt_summary = summary;
  s.dimensions = dims;
  s.model = model;
  // The model field above holds the model that handled the request; this one holds the picture
  // model.
  s.requested_model = std::string(kImageModel);
  s.size = std::string(size);
  s.quality = std::string(kQuality);
  s.output_format = std::string(kOutputFormat);
  s.background = std::string(kBackground);
  s.api_path = std::string(api_path);
  s.created_at = created_at;
  s.provenance_id = provenance_id;
  return s;
}

// Writes the same six keys for cover and mock-up, so the provenance of both can be read alike.
void put_dimensions(json::Value& provenance, const codex::CoverDimensions& d) {
  provenance["trimWidthIn"] = d.trim_width_in;
  provenance["trimHeightIn"] = d.trim_height_in;
  provenance["spineWidthIn"] = d.spine_width_in;
  provenance["fullCoverWidthIn"] = d.full_cover_width_in;
  provenance["fullCoverHeightIn"] = d.full_cover_height_in;
  provenance["aspectRatioDecimal"] = d.aspect_ratio_decimal;
}

// The initialiser goes by position and nearly all members are strings: a field moved in the record
// would put values in the wrong place without a compile error.
records::GenerateBookCoverImageResult cover_result(const std::string& model, const SavedGeneratedImage& saved,
                                                   const std::string& prompt, const std::string& summary,
                                                   const std::string& size, std::string_view api_path) {
  return {"openai",
          model,
          std::string(kImageModel),
          saved.relative_path,
          saved.image.string(),
          prompt,
          summary,
          saved.provenance_id,
          size,
          std::string(kQuality),
          std::string(api_path)};
}

}  // namespace

Result<records::GenerateBookCoverImageResult> generate_book_cover_image(
    const records::GenerateBookCoverImageRequest& request) {
  constexpr std::string_view kApiPath = "responses_image_generation_tool";
  VOZ_TRY(root, project::normalize_project_path(request.projectPath));
  // Trimmed before the checks, so a prompt of blanks counts as empty, and the trimmed text is what
  // gets sent and recorded.
  const std::string prompt(txt::trim(request.finalPrompt));
  if (prompt.empty()) return err("Build the ImageGen 2 prompt before generating the cover.");
  if (has_placeholder(prompt)) return err("The ImageGen 2 prompt still contains unresolved placeholders.");
  VOZ_TRY(trim_width, parse_cover_dimension(request.trimWidthIn, "trim width"));
  VOZ_TRY(trim_height, parse_cover_dimension(request.trimHeightIn, "trim height"));
  VOZ_TRY(spine_width, parse_cover_dimension(request.spineWidthIn, "spine width"));
  // Back and front are each one trim width, with the spine between them. A 6 x 9 book with a 1
  // inch spine gives 2 * 6 + 1 = 13 wide, 9 high and an aspect of 13 / 9 = 1.44.
  const double full_width = 2 * trim_width + spine_width;
  const double full_height = trim_height;
  const double aspect = full_width / full_height;
  VOZ_TRY(size, book_cover_image_size_for_dimensions(trim_width, trim_height, spine_width));
  auto context = managed_ai_context_from_options(request.aiGatewayUrl, request.aiAccessToken);
  if (!context) return err(std::string(kSignInRequired));
  const std::string model = normalize_openai_model(request.model.value_or("gpt-5.5"));
  const std::string operation_id = core::new_ai_operation_id();
  // settled before paying, so a long title cannot fail the save afterwards
  const std::string file_name =
      cover_file_name(request.bookTitle, "-wraparound-cover.png", "book-cover-wraparound.png");

  VOZ_TRY(sent, send_cover_request(*context, root, request.bookPath, kCoverFeature, operation_id,
                                   build_openai_book_cover_image_response_body(model, prompt, size)));
  const std::string summary = summarize_prompt(prompt);
  const std::string created_at = core::created_at_iso_like();

  json::Value provenance = common_provenance(request, model, kApiPath, size, prompt, operation_id, sent.reply_id);
  const codex::CoverDimensions dims{trim_width, trim_height, spine_width, full_width, full_height, aspect};
  put_dimensions(provenance, dims);
  // The caller's own figures are stored unparsed under separate ui keys, beside the computed ones,
  // so a difference between the two stays visible.
  provenance["uiFullCoverWidthIn"] = request.fullCoverWidthIn;
  provenance["uiFullCoverHeightIn"] = request.fullCoverHeightIn;
  provenance["uiAspectRatioDecimal"] = request.aspectRatioDecimal;

  // The image path and provenance id are known only during the save, hence a callback. It must not
  // use provenance, which is moved into the same call.
  auto write_sidecar = [&](const fs::path& image, const std::string& relative, const std::string& provenance_id) {
    return codex::write_book_cover_image_sidecar(
        cover_sidecar(root, image, relative, prompt, summary, dims, model, size, kApiPath, created_at, provenance_id),
        request);
  };
  VOZ_TRY(saved, save_generated_image(root, file_name, sent.bytes, std::move(provenance), kCoverFeature, operation_id,
                                      write_sidecar));
  return cover_result(model, saved, prompt, summary, size, kApiPath);
}

Result<records::GenerateBookCoverImageResult> generate_book_cover_desk_mockup_image(
    const records::GenerateBookCoverDeskMockupImageRequest& request) {
  constexpr std::string_view kApiPath = "responses_image_generation_tool_reference_images";
  VOZ_TRY(root, project::normalize_project_path(request.projectPath));
  const std::string prompt(txt::trim(request.finalPrompt));
  if (prompt.empty()) return err("Build the ImageGen 2 desk view prompt before generating the mockup.");
  if (has_placeholder(prompt)) return err("The ImageGen 2 desk view prompt still contains unresolved placeholders.");
  // The existing cover is resolved against the project root before any other work, so a reference
  // that cannot be resolved costs no request.
  VOZ_TRY(cover_path, codex::project_asset_path_for_ref(root, request.referenceCoverPath));
  VOZ_TRY(trim_width, parse_cover_dimension(request.trimWidthIn, "trim width"));
  VOZ_TRY(trim_height, parse_cover_dimension(request.trimHeightIn, "trim height"));
  VOZ_TRY(spine_width, parse_cover_dimension(request.spineWidthIn, "spine width"));
  VOZ_TRY(full_width, parse_cover_dimension(request.fullCoverWidthIn, "full cover width"));
  VOZ_TRY(full_height, parse_cover_dimension(request.fullCoverHeightIn, "full cover height"));
  VOZ_TRY(aspect, parse_cover_dimension(request.aspectRatioDecimal, "aspect ratio decimal"));
  // The request supplies the full size here, so it has to agree with trim and spine within a
  // hundredth of an inch, which leaves room for rounding. With trim 6 and spine 1, a width of
  // 13.005 passes and 13.02 is refused.
  if (std::fabs(full_width - (2 * trim_width + spine_width)) > 0.01)
    return err("The full cover width does not match trim width x 2 plus spine width.");
  if (std::fabs(full_height - trim_height) > 0.01) return err("The full cover height does not match the trim height.");
  // Trim and spine widths are what place the cuts between back, spine and front, so this comes
  // after the size checks: a wrong width would cut the cover in the wrong places.
  VOZ_TRY(references, codex::book_cover_reference_image_data_urls(cover_path, trim_width, spine_width));
  const std::string size(kDeskSize);
  auto context = managed_ai_context_from_options(request.aiGatewayUrl, request.aiAccessToken);
  if (!context) return err(std::string(kSignInRequired));
  const std::string model = normalize_openai_model(request.model.value_or("gpt-5.5"));
  const std::string operation_id = core::new_ai_operation_id();
  const std::string file_name = cover_file_name(request.bookTitle, "-desk-mockup.png", "book-cover-desk-mockup.png");

  VOZ_TRY(sent, send_cover_request(*context, root, request.bookPath, kMockupFeature, operation_id,
                                   build_openai_book_cover_desk_mockup_response_body(model, prompt, references, size)));
  // The encoded pictures are large and have no use once the reply is in, so they are dropped
  // before the save.
  references.clear();
  const std::string summary = summarize_prompt(prompt);
  const std::string created_at = core::created_at_iso_like();

  json::Value provenance = common_provenance(request, model, kApiPath, size, prompt, operation_id, sent.reply_id);
  provenance["referenceCoverPath"] = request.referenceCoverPath;
  // Names the part each reference plays: the front and spine crops are the subjects, and the full
  // wraparound is marked as context only.
  provenance["referenceImageRoles"] = json::Value::array({"front_cover_crop", "spine_crop", "full_wraparound_context"});
  provenance["referenceCoverCropMode"] = "front_spine_full_context";
  provenance["frontCoverReference"] = "derived_from_wraparound";
  provenance["spineReference"] = "derived_from_wraparound";
  provenance["fullWraparoundReference"] = "context_only";
  const codex::CoverDimensions dims{trim_width, trim_height, spine_width, full_width, full_height, aspect};
  put_dimensions(provenance, dims);

  auto write_sidecar = [&](const fs::path& image, const std::string& relative, const std::string& provenance_id) {
    return codex::write_book_cover_desk_mockup_image_sidecar(
        cover_sidecar(root, image, relative, prompt, summary, dims, model, size, kApiPath, created_at, provenance_id),
        request);
  };
  VOZ_TRY(saved, save_generated_image(root, file_name, sent.bytes, std::move(provenance), kMockupFeature, operation_id,
                                      write_sidecar));
  return cover_result(model, saved, prompt, summary, size, kApiPath);
}

}  // namespace voz::ai
