/*
 * Turns a prompt into a picture saved in the project. generate_openai_image settles every input,
 * including the file name and the reference images, before it calls the gateway, then crops the
 * reply if asked and builds the provenance JSON. save_generated_image then writes image, sidecar
 * and provenance record in that order and deletes both files when a later step fails. The sidecar
 * comes in as a callback, so other kinds of image can share the same saving steps.
 */
#include "ai/features/image_generation.hpp"

#include <unistd.h>

#include "ai/features/generate.hpp"
#include "ai/transport/gateway.hpp"
#include "ai/transport/image_crop.hpp"
#include "ai/transport/images.hpp"
#include "ai/transport/provenance.hpp"
#include "ai/transport/settings.hpp"
#include "codex/assets/asset_files.hpp"
#include "codex/assets/references.hpp"
#include "codex/assets/sidecars.hpp"
#include "core/image_codec.hpp"
#include "core/clock.hpp"
#include "project/names.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"

namespace voz::ai {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kGeneratedImagesDir = "assets/images/generated";
// Serves both as the feature of the gateway call and as the feature in the log entry for a failed
// provenance write.
constexpr std::string_view kImageFeature = "image_generation";

bool blank(const std::optional<std::string>& v) { return !v || txt::trim(*v).empty(); }

// Blank text becomes null, other text is kept untrimmed. Both branches are wrapped in json::Value
// because the conditional needs one common type.
json::Value text_or_null(const std::optional<std::string>& v) {
  return blank(v) ? json::Value(nullptr) : json::Value(*v);
}

// Works on the path text alone, without the file system, so path must begin with root spelled the
// same way: "/p" and "/p/a/x.png" give "a/x.png".
std::string relative_to(const fs::path& root, const fs::path& path) {
  std::string rel = path.lexically_relative(root).generic_string();
  for (auto& c : rel)
    if (c == '\\') c = '/';
  return rel;
}

// Deletion failures are ignored: the caller goes on to return the error that led here.
void remove_written(const codex::ImageWithSidecar& files) {
  ::unlink(files.image.c_str());
  ::unlink(files.sidecar.c_str());
}

}  // namespace

std::string summarize_prompt(std::string_view text) {
  // the pieces between runs of (Unicode) white space, joined by single spaces
  std::string one_line;
  std::size_t i = 0, piece_start = 0;
  bool in_piece = false;
  while (i < text.size()) {
    // next_code_point moves i past the character, so its start is kept first. A piece then ends
    // just before the white space and begins at its own first byte.
    const std::size_t at = i;
    const char32_t cp = txt::next_code_point(text, i);
    if (txt::is_white_space(cp)) {
      if (in_piece) {
        // The space is added only between pieces, so leading white space leaves nothing behind: "
        // red   fox " becomes "red fox".
        if (!one_line.empty()) one_line.push_back(' ');
        one_line.append(text.substr(piece_start, at - piece_start));
        in_piece = false;
      }
    } else if (!in_piece) {
      in_piece = true;
      piece_start = at;
    }
  }
  // A text that does not end in white space leaves its last piece open; without this step the
  // final word would be lost.
  if (in_piece) {
    if (!one_line.empty()) one_line.push_back(' ');
    one_line.append(text.substr(piece_start));
  }
  if (one_line.size() <= 140) return one_line;
  // the first 139 characters
  std::size_t cut = 0;
  // Steps by code point so that no UTF-8 sequence is split. For 200 ASCII letters cut ends at 139,
  // and the result is 139 letters plus "...".
  for (int n = 0; n < 139 && cut < one_line.size(); ++n) txt::next_code_point(one_line, cut);
  return std::string(txt::trim(std::string_view(one_line).substr(0, cut))) + "...";
}

std::string generated_image_slug(std::string_view text) {
  std::string slug = project::slugify_file_segment(text);
  if (slug.size() > 64) slug.resize(64);  // ASCII only: characters are bytes
  return slug;
}

std::string utc_date_today() { return core::created_at_iso_like().substr(0, 10); }

Result<SavedGeneratedImage> save_generated_image(
    const fs::path& project_root, std::string_view file_name, std::string_view bytes, json::Value provenance,
    std::string_view feature, std::string_view operation_id,
    const std::function<Status(const fs::path&, const std::string&, const std::string&)>& write_sidecar) {
  const fs::path dir = project_root / std::string(kGeneratedImagesDir) / utc_date_today();
  VOZ_CHECK(codex::create_dir_inside_project(project_root, dir, "Image path"));
  VOZ_TRY(files, codex::create_image_with_sidecar_placeholder(dir, file_name, bytes));
  // The id is made before either write because the sidecar and the provenance record must both
  // carry it.
  SavedGeneratedImage saved{files.image, relative_to(project_root, files.image), new_ai_provenance_id()};

  if (auto s = write_sidecar(saved.image, saved.relative_path, saved.provenance_id); !s) {
    remove_written(files);
    return err(s.error());
  }
  // Filled in only now, since the name finally used is known only once the files have been
  // created.
  provenance["outputAssetPaths"] = json::Value::array({saved.relative_path});
  // Comes last, so no record is written for an image whose sidecar failed. Unlike a text answer,
  // an image does not outlive a failed record: its files are removed and the error is returned as
  // well as logged.
  if (auto p = append_ai_provenance_with_id(project_root, saved.provenance_id, provenance); !p) {
    remove_written(files);
    log_ai_provenance_write_failure(project_root, provenance, p.error(), feature, operation_id);
    return err(p.error());
  }
  return saved;
}

Result<records::GenerateOpenAIImageResult> generate_openai_image(const records::GenerateOpenAIImageRequest& request) {
  VOZ_TRY(root, project::normalize_project_path(request.projectPath));
  const std::string prompt(txt::trim(request.prompt));
  if (prompt.empty()) return err("Add an image prompt before generating.");
  auto context = managed_ai_context_from_options(request.aiGatewayUrl, request.aiAccessToken);
  if (!context) return err(std::string(kSignInRequired));

  std::string model(txt::trim(request.model));
  // Only a blank model gets this default; any other name is passed on as trimmed.
  if (model.empty()) model = "gpt-image-2";
  const std::string size = normalize_openai_image_size(request.size);
  const std::string trimmed_quality = request.quality ? std::string(txt::trim(*request.quality)) : "";
  // The match is exact and case-sensitive: " high " becomes "high", but "High" falls to "auto".
  const std::string quality =
      trimmed_quality == "medium" || trimmed_quality == "high" || trimmed_quality == "low" ? trimmed_quality : "auto";
  std::vector<std::string> refs;
  for (const auto& r : request.referenceImageRefs.value_or(std::vector<std::string>{})) {
    std::string cleaned = project::clean_asset_ref(r);
    if (!cleaned.empty()) refs.push_back(std::move(cleaned));
  }
  // Usable references alone decide the endpoint. If all of them clean to empty text, the request
  // becomes a plain generation.
  const std::string mode = refs.empty() ? "images-generations-api" : "images-edits-api";
  const std::string operation_id = core::new_ai_operation_id();

  // The name comes from the prompt alone: settled (and cut to its limit) before paying.
  const std::string summary = summarize_prompt(prompt);
  const std::string slug = generated_image_slug(summary);
  // A slug can come out empty, which would leave a file named just ".png".
  const std::string file_name = slug.empty() ? "generated-image.png" : slug + ".png";

  GatewayImageCall call;
  call.project = root;
  call.document_id = request.sourceDocumentId;
  call.feature = std::string(kImageFeature);
  call.endpoint = mode;
  if (refs.empty()) {
    call.body = build_openai_image_generation_request_body(prompt, model, size, quality);
  } else {
    for (const auto& ref : refs) {
      // References are read in request order, and the first that cannot be resolved or read ends
      // the request before the gateway is called.
      VOZ_TRY(path, codex::project_asset_path_for_ref(root, ref));
      auto bytes = codex::read_regular_file_capped(path, codex::kMaxReferenceImageBytes);
      if (!bytes) return err(bytes.error());
      const std::string name = path.filename().string();
      // The name travels as JSON text, which must be valid UTF-8, while a file name on disk can
      // hold other bytes.
      call.images.push_back({{"fileName", !name.empty() && txt::is_valid_utf8(name) ? name : "reference-image.png"},
                             {"mimeType", codex::mime_type_for_image_path(path)},
                             {"base64", core::base64_encode(*bytes)}});
    }
    call.body = build_openai_image_edit_request_body(prompt, model, size, quality);
  }

  VOZ_TRY(reply, send_managed_ai_image_with_debug(*context, call));
  VOZ_TRY(image, extract_openai_image_bytes(reply.response));

  // Starts as the requested size and changes only with a crop: a 300 by 1800 crop gives
  // "300x1800". The record keeps both values.
  std::string output_size = size;
  json::Value crop_record = nullptr;
  if (request.outputCrop) {
    const auto& crop = *request.outputCrop;
    auto cropped = crop_generated_image_bytes(image, crop);
    if (!cropped) return err("Image generated, but the spine crop failed: " + cropped.error());
    image = std::move(cropped).value();
    output_size = std::to_string(crop.width) + "x" + std::to_string(crop.height);
    crop_record = {{"width", crop.width}, {"height", crop.height}, {"anchor", crop.anchor.value_or("center")}};
  }

  json::Value codex_ids = json::Value::array();
  for (const auto& id : request.codexEntryIds.value_or(std::vector<std::string>{})) {
    const auto t = txt::trim(id);
    if (!t.empty()) codex_ids.push_back(std::string(t));
  }
  // outputAssetPaths is absent here because save_generated_image adds it once the path is known.
  json::Value provenance = {
      {"provider", "openai-image"},
      {"model", model},
      {"imageGenerationMode", mode},
      {"imageReasoningEffort", nullptr},
      {"requestedImageModel", nullptr},
      {"imageLookId", text_or_null(request.imageLookId)},
      {"imageLookLabel", text_or_null(request.imageLookLabel)},
      {"referenceImageRefs", refs},
      {"imagePurpose", text_or_null(request.purpose)},
      {"outputCrop", crop_record},
      {"requestedImageSize", size},
      {"outputImageSize", output_size},
      {"sourceDocumentId", text_or_null(request.sourceDocumentId)},
      {"sourceSelectionHash", text_or_null(request.sourceSelectionHash)},
      {"codexEntryIds", codex_ids},
      {"imagePrompt", prompt},
      {"promptTemplateVersion", "ai-prompts-v1"},
      {"operationId", operation_id},
      {"usageEventIds", json::Value::array({reply.id})},
      {"acceptedByUser", false},
  };

  // Captures by reference, which works because save_generated_image calls it before returning. It
  // must not read provenance, which has been moved away by then.
  auto write_sidecar = [&](const fs::path& image_path, const std::string& relative, const std::string& provenance_id) {
    codex::GeneratedImageSidecar sidecar;
    sidecar.project_root = root;
    sidecar.image_path = image_path;
    sidecar.image_relative_path = relative;
    sidecar.prompt = prompt;
    sidecar.prompt_summary = summary;
    sidecar.model = model;
    sidecar.reasoning_effort = "none";
    sidecar.size = output_size;
    sidecar.quality = quality;
    sidecar.generation_mode = mode;
    sidecar.image_look_id = request.imageLookId;
    sidecar.image_look_label = request.imageLookLabel;
    sidecar.reference_image_refs = refs;
    sidecar.provenance_id = provenance_id;
    sidecar.purpose = request.purpose;
    return codex::write_generated_image_sidecar(sidecar);
  };
  VOZ_TRY(saved, save_generated_image(root, file_name, image, std::move(provenance), kImageFeature, operation_id,
                                      write_sidecar));
  return records::GenerateOpenAIImageResult{"openai", model,   saved.relative_path, saved.image.string(),
                                            prompt,   summary, saved.provenance_id};
}

}  // namespace voz::ai
