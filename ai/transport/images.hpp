// Image requests to the managed gateway: the plain image body, the cover and desk mock-up
// Responses bodies, reading the image bytes out of either kind of reply, cover dimensions and
// the image size of a wrap-around cover.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ai/transport/provider_call.hpp"
#include "records/json.hpp"
#include "records/result.hpp"

namespace voz::ai {

inline constexpr std::string_view kImageGenerationFailed =
    "Image generation failed. Try a different prompt or lower quality setting.";
// Largest image that a reply's URL may deliver.
inline constexpr std::size_t kMaxImageDownloadBytes = std::size_t{64} << 20;

// The Images body of a prompt: model, prompt, size and quality (and the PNG output format),
// each only where the image model documents it, in a value it takes.
json::Value build_openai_image_generation_request_body(const std::string& prompt, const std::string& image_model,
                                                       const std::string& size, const std::string& quality);
// The same for an edit with reference images, which travel beside the body.
json::Value build_openai_image_edit_request_body(const std::string& prompt, const std::string& image_model,
                                                 const std::string& size, const std::string& quality);
json::Value build_openai_book_cover_image_response_body(const std::string& text_model, const std::string& prompt,
                                                        const std::string& size);
json::Value build_openai_book_cover_desk_mockup_response_body(const std::string& text_model, const std::string& prompt,
                                                              const std::vector<std::string>& reference_image_urls,
                                                              const std::string& size);

// The Base64 result of the first image_generation_call of a Responses output object.
std::optional<std::string> extract_openai_response_image_base64(const json::Value& response);
// The image bytes of a reply's `response`: a Responses image call, or an Images-style `data`
// entry with `b64_json` or a `url`. A URL is fetched only over https (plain http only on this
// computer's loopback address), without any credential, and only up to kMaxImageDownloadBytes.
Result<std::string> extract_openai_image_bytes(const json::Value& response);
// Standard Base64 with padding; anything else fails.
std::optional<std::string> decode_base64_strict(std::string_view text);

// A positive number of inches, or "Enter a valid <label> before generating the cover.".
Result<double> parse_cover_dimension(std::string_view text, std::string_view label);
// WIDTHxHEIGHT for the full wrap-around cover (both trims and the spine).
Result<std::string> book_cover_image_size_for_dimensions(double trim_width, double trim_height, double spine_width);
// One text for a failed cover or mock-up request, with the last call's status and reply.
std::string format_openai_image_generation_error(const ProviderFailure& failure);

}  // namespace voz::ai
