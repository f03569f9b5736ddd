// The managed AI gateway client: the signed-in user's context, the text endpoint
// (/v1/ai/responses/raw) with its envelope, request trace and debug records, and the image
// endpoint (/v1/ai/images).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "ai/transport/provider_call.hpp"
#include "records/json.hpp"
#include "records/requests/ai.hpp"

namespace voz::ai {

inline constexpr std::string_view kSignInRequired = "Sign in is required to use Vozododer Managed AI.";
inline constexpr std::string_view kGatewayTextFailed = "Vozododer Managed AI could not complete the request.";
inline constexpr std::string_view kGatewayImageFailed = "Vozododer Managed AI could not generate the image.";
inline constexpr std::string_view kGatewayAddressRefused =
    "The Vozododer Managed AI address must use https (plain http only for this computer).";

// The gateway address and access token, both trimmed and non-empty. Held only per request;
// the token goes into the Authorization header and nowhere else.
struct ManagedAIRequestContext {
  std::string gateway_url;
  std::string access_token;
};

std::optional<ManagedAIRequestContext> managed_ai_context_from_options(const std::optional<std::string>& gateway_url,
                                                                       const std::optional<std::string>& access_token);

// The `message` of the reply's `error` object when it is a non-blank string, else the fallback.
std::string managed_ai_error_message(const json::Value& reply, std::string_view fallback);

// The `code` of the reply's `error` object when it is a string, else "".
std::string provider_error_code(const json::Value& reply);

struct GatewayTextCall {
  std::optional<std::filesystem::path> project;  // canonical project folder for projectId
  std::optional<std::string> execution_tier;
  std::optional<std::string> document_id;
  std::string feature;
  std::string operation_id;  // request trace only
  std::string stage;         // request trace only
  json::Value body;          // the Responses request body
};

// Posts the body in its envelope to <gateway>/v1/ai/responses/raw. Every call is appended to
// the project's request trace; a call that got a reply is appended to `debug_calls`.
ProviderResult<records::ManagedAIRawResponse> send_managed_ai_raw_response_with_debug(
    const ManagedAIRequestContext& context, const GatewayTextCall& call, DebugCalls& debug_calls);

struct GatewayImageCall {
  std::filesystem::path project;
  std::optional<std::string> document_id;
  std::string feature;
  std::string endpoint;  // "images-generations-api" or "images-edits-api"
  json::Value body;      // the plain image request body
  json::Value images = json::Value::array();
};

// Posts to <gateway>/v1/ai/images. Writes no trace; a failure carries at most one debug call.
ProviderResult<records::ManagedAIRawResponse> send_managed_ai_image_with_debug(const ManagedAIRequestContext& context,
                                                                               const GatewayImageCall& call);

// The gateway address without trailing "/" followed by `path`, or the refusal text when the
// address is neither https nor http on this computer.
Result<std::string> gateway_endpoint(const ManagedAIRequestContext& context, std::string_view path);

}  // namespace voz::ai
