#include "ai/transport/images.hpp"

#include <sodium.h>

#include <cmath>
#include <cstdlib>

#include "ai/transport/http.hpp"
#include "ai/transport/settings.hpp"
#include "core/text_util.hpp"

namespace voz::ai {

namespace {

json::Value image_tool(const std::string& size) {
  return {{"type", "image_generation"}, {"model", "gpt-image-2"}, {"action", "generate"},
          {"quality", "high"},          {"size", size},           {"output_format", "png"},
          {"background", "opaque"}};
}

enum class ImageModelFamily { gpt_image, dall_e_3, dall_e_2 };

ImageModelFamily image_model_family(const std::string& model) {
  const std::string m = txt::ascii_lower(trimmed(model));
  if (m.starts_with("dall-e-3")) return ImageModelFamily::dall_e_3;
  if (m.starts_with("dall-e-2")) return ImageModelFamily::dall_e_2;
  return ImageModelFamily::gpt_image;
}

// Width and height of a WIDTHxHEIGHT text (a leading "+" allowed); nothing for "auto".
std::optional<std::pair<std::uint64_t, std::uint64_t>> size_edges(const std::string& size) {
  const std::size_t x = size.find('x');
  if (x == std::string::npos) return std::nullopt;
  auto edge = [](std::string_view t) -> std::optional<std::uint64_t> {
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty() || t.size() > 19) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : t) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
  };
  auto w = edge(std::string_view(size).substr(0, x)), h = edge(std::string_view(size).substr(x + 1));
  if (!w || !h) return std::nullopt;
  return std::pair{*w, *h};
}

// The model, prompt, size and quality in the values the chosen model documents. The GPT image
// models take every size and quality this application offers; DALL-E 3 makes three sizes (the
// one of the requested orientation is used) in "standard" or "hd"; DALL-E 2 makes square
// images and knows no quality. A setting the model does not take is left to its default.
json::Value image_request_fields(const std::string& prompt, const std::string& model, const std::string& size,
                                 const std::string& quality) {
  json::Value body = {{"model", model}, {"prompt", prompt}};
  switch (image_model_family(model)) {
    case ImageModelFamily::gpt_image:
      body["size"] = size;
      body["quality"] = quality;
      break;
    case ImageModelFamily::dall_e_3:
      if (auto edges = size_edges(size))
        body["size"] = edges->first == edges->second  ? "1024x1024"
                       : edges->first > edges->second ? "1792x1024"
                                                      : "1024x1792";
      if (quality == "high")
        body["quality"] = "hd";
      else if (quality == "medium" || quality == "low")
        body["quality"] = "standard";
      break;
    case ImageModelFamily::dall_e_2:
      if (size == "256x256" || size == "512x512" || size == "1024x1024") body["size"] = size;
      break;
  }
  return body;
}

}  // namespace

json::Value build_openai_image_generation_request_body(const std::string& prompt, const std::string& image_model,
                                                       const std::string& size, const std::string& quality) {
  json::Value body = image_request_fields(prompt, image_model, size, quality);
  // the file format is a setting of the GPT image models only; DALL-E answers PNG
  if (image_model_family(image_model) == ImageModelFamily::gpt_image) body["output_format"] = "png";
  return body;
}

json::Value build_openai_image_edit_request_body(const std::string& prompt, const std::string& image_model,
                                                 const std::string& size, const std::string& quality) {
  return image_request_fields(prompt, image_model, size, quality);
}

json::Value build_openai_book_cover_image_response_body(const std::string& text_model, const std::string& prompt,
                                                        const std::string& size) {
  return {{"model", normalize_openai_model(text_model)},
          {"input", prompt},
          {"tools", json::Value::array({image_tool(size)})},
          {"tool_choice", {{"type", "image_generation"}}}};
}

json::Value build_openai_book_cover_desk_mockup_response_body(const std::string& text_model, const std::string& prompt,
                                                              const std::vector<std::string>& reference_image_urls,
                                                              const std::string& size) {
  json::Value content = json::Value::array({{{"type", "input_text"}, {"text", prompt}}});
  for (const auto& url : reference_image_urls) content.push_back({{"type", "input_image"}, {"image_url", url}});
  return {{"model", normalize_openai_model(text_model)},
          {"input", json::Value::array({{{"role", "user"}, {"content", content}}})},
          {"tools", json::Value::array({image_tool(size)})},
          {"tool_choice", {{"type", "image_generation"}}}};
}

std::optional<std::string> decode_base64_strict(std::string_view text) {
  static const bool ready = sodium_init() >= 0;
  if (!ready) return std::nullopt;
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(len);
  return out;
}

std::optional<std::string> extract_openai_response_image_base64(const json::Value& response) {
  if (!response.is_object()) return std::nullopt;
  auto output = response.find("output");
  if (output == response.end() || !output->is_array()) return std::nullopt;
  for (const auto& item : *output) {
    if (!item.is_object()) continue;
    auto type = item.find("type");
    auto result = item.find("result");
    if (type != item.end() && type->is_string() && *type == "image_generation_call" && result != item.end() &&
        result->is_string())
      return result->get<std::string>();
  }
  return std::nullopt;
}

Result<std::string> extract_openai_image_bytes(const json::Value& response) {
  const std::string failed(kImageGenerationFailed);
  if (auto b64 = extract_openai_response_image_base64(response)) {
    auto bytes = decode_base64_strict(*b64);
    if (!bytes) return err(failed);
    return *bytes;
  }
  if (!response.is_object()) return err(failed);
  auto data = response.find("data");
  if (data == response.end() || !data->is_array() || data->empty()) return err(failed);
  const json::Value& first = (*data)[0];
  if (!first.is_object()) return err(failed);
  if (auto b = first.find("b64_json"); b != first.end() && b->is_string()) {
    auto bytes = decode_base64_strict(b->get_ref<const std::string&>());
    if (!bytes) return err(failed);
    return *bytes;
  }
  if (auto u = first.find("url"); u != first.end() && u->is_string()) {
    const std::string url = u->get<std::string>();
    const auto check = http::check_url(url);
    // https, or plain http only to this computer (a stand-in or a local proxy)
    if (!check.parsed || !(check.https || (check.http && check.loopback))) return err(failed);
    http::Request req;
    req.url = url;  // no credential of any kind goes with it
    req.limits.max_response_bytes = kMaxImageDownloadBytes;
    auto got = http::send(req);
    if (!got || got->status < 200 || got->status > 299) return err(failed);
    return std::move(got->body);
  }
  return err(failed);
}

Result<double> parse_cover_dimension(std::string_view text, std::string_view label) {
  const std::string t = trimmed(text);
  const std::string message = "Enter a valid " + std::string(label) + " before generating the cover.";
  if (t.empty()) return err(message);
  // a decimal number and nothing else: no unit, no hexadecimal form (infinities and NaN are
  // refused below anyway)
  for (char c : t)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return err(message);
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || !std::isfinite(v) || v <= 0) return err(message);
  return v;
}

Result<std::string> book_cover_image_size_for_dimensions(double trim_width, double trim_height, double spine_width) {
  for (double d : {trim_width, trim_height, spine_width})
    if (!std::isfinite(d) || d <= 0) return err("Enter valid positive cover dimensions before generating the cover.");
  const double r = (2 * trim_width + spine_width) / trim_height;
  if (!std::isfinite(r) || r < 1.0 / 3.0 || r > 3.0)
    return err("The calculated cover aspect ratio must be no wider than 3:1.");
  constexpr double kMaxPixels = 8294400;
  auto down16 = [](double v) -> std::uint64_t {
    if (!(v > 0)) return 0;
    const auto whole = static_cast<std::uint64_t>(std::floor(v));
    return whole / 16 * 16;
  };
  std::uint64_t w = 0, h = 0;
  if (r >= 1) {
    const double wd = std::min(std::sqrt(r * kMaxPixels), 3840.0);
    w = down16(wd);
    h = down16(wd / r);
  } else {
    const double hd = std::min(std::sqrt(kMaxPixels / r), 3840.0);
    h = down16(hd);
    w = down16(r * hd);
  }
  while (w > 0 && h > 0) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    if (is_valid_openai_image_size(size)) return size;
    if (w < h) {
      h = h >= 16 ? h - 16 : 0;
      w = down16(r * static_cast<double>(h));
    } else {
      w = w >= 16 ? w - 16 : 0;
      h = down16(static_cast<double>(w) / r);
    }
  }
  return err("Could not compute a valid GPT Image 2 size for the selected cover dimensions.");
}

std::string format_openai_image_generation_error(const ProviderFailure& failure) {
  if (failure.debug_calls.empty()) return failure.message;
  const auto& last = failure.debug_calls.back();
  const std::string status = last.responseStatus ? std::to_string(*last.responseStatus) : "no HTTP status";
  return failure.message + "\n\nOpenAI Responses API rejected the image request (" + status + ").\n\n" +
         last.responseBody;
}

}  // namespace voz::ai
