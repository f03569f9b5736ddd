/*
 * Sends one generation request and, when the trimmed request mode is "chat", carries on with the
 * model's function calls until it answers without any. The entry function builds the body and the
 * gateway turn, and AdvisorTurn makes the first send and then loops: it reads the calls from the
 * turn's latest output, runs them, and posts their outputs against the last response id. Proposals
 * and evidence gathered on the way are handed over with the final answer. A send has to succeed
 * before the loop starts, because the loop reads what that send left in the turn.
 */
#include "ai/features/advisor_turn.hpp"

#include <optional>
#include <vector>

#include "ai/features/advisor_instructions.hpp"
#include "ai/features/advisor_progress.hpp"
#include "ai/features/advisor_tools.hpp"
#include "ai/transport/settings.hpp"
#include "ai/transport/text_generation.hpp"
#include "core/clock.hpp"
#include "project/paths.hpp"
#include "records/results/codex.hpp"

namespace voz::ai {

namespace {

// The state of one advisor chat turn on top of the gateway turn.
struct AdvisorTurn {
  // Borrowed, as is the request below; both must outlive this struct.
  GatewayTurn& turn;
  const records::GenerateAIResponseRequest& request;
  ChatToolProfile profile;
  // Text kept from the first body so that follow-up bodies, which are built from nothing, can
  // carry it again; empty when that body held no string.
  std::optional<std::string> instructions;
  std::vector<records::CanonMutationProposal> proposals;
  std::vector<records::AdvisorEvidenceToolCall> evidence;

  void progress(std::string_view stage, std::string message,
                const std::optional<records::AdvisorEvidenceToolCall>& tool = std::nullopt) const {
    emit_advisor_progress(*turn.app, request, stage, std::move(message), tool);
  }

  // Both the first request and the follow-ups go through here. On failure "provider_finished" is
  // not emitted and the error goes back unchanged.
  ProviderResult<Unit> send(std::string_view stage, std::string_view phase, const json::Value& body) {
    progress("provider_started", managed_ai_progress_message(request.executionTier, phase));
    auto sent = turn.send(stage, body);
    if (!sent) return sent;
    progress("provider_finished", managed_ai_progress_message(request.executionTier, "accepted"));
    return Unit{};
  }

  // Attaches the debug calls recorded so far, so an error late in the turn still shows the
  // requests before it.
  ProviderFailure failure(std::string message) const { return ProviderFailure{std::move(message), turn.debug_calls}; }

  // Runs the calls one after another; answers the tool output items for the next request.
  // A failed call is reported and its output tells the model what went wrong, so the turn
  // goes on and the model can recover.
  json::Value run_calls(const std::filesystem::path& root, const std::vector<OpenAIFunctionCall>& calls) {
    json::Value items = json::Value::array();
    for (const auto& call : calls) {
      progress("tool_started", advisor_tool_progress_message(call.name, "started", std::nullopt));
      auto ran = execute_and_log_advisor_tool_call(root, request, turn.operation_id, turn.feature, "tool", call);
      json::Value output;
      if (!ran) {
        progress("tool_finished", advisor_tool_progress_message(call.name, "failed", ran.error()));
        output = {{"message", ran.error()}, {"missing", true}};
      } else {
        auto& done = ran.value();
        progress("tool_finished", advisor_tool_progress_message(call.name, "finished", done.record.summary),
                 done.record);
        // The proposal has to be read before the output is moved out below, just as the summary
        // above is read before the record is moved into the evidence.
        if (auto proposal = records::canon_proposal_from_tool_output(done.output))
          proposals.push_back(std::move(*proposal));
        evidence.push_back(std::move(done.record));
        output = std::move(done.output);
      }
      std::string text;
      try {
        text = json::to_compact(output);
      } catch (...) {
        // A call whose output cannot be serialised still gets an item, so no call id is left
        // without an answer in the next request.
        text = "{}";
      }
      items.push_back({{"call_id", call.call_id}, {"output", std::move(text)}, {"type", "function_call_output"}});
    }
    return items;
  }

  // The response id stands for the conversation so far, so the input holds just the new items.
  // Tools and instructions are left to the caller, which is how the final request goes out without
  // tools.
  json::Value follow_up_body(const std::string& response_id, json::Value input) const {
    json::Value body = json::Value::object();
    body["model"] = turn.model;
    body["previous_response_id"] = response_id;
    body["input"] = std::move(input);
    body["max_output_tokens"] = max_output_tokens(request.maxOutputTokens);
    add_model_settings(body, turn.model, request.reasoningEffort, request.verbosity);
    return body;
  }

  // Moves the gathered lists out, so call it once, as the last step.
  ProviderResult<OpenAITextGeneration> finish() { return turn.finish(std::move(evidence), std::move(proposals)); }

  ProviderResult<OpenAITextGeneration> run() {
    auto calls = extract_function_calls(turn.latest_output);
    // With four passes a turn sends at most one first request, four continuations and one final
    // request. Calls can run five times: once in each pass and once more after the loop.
    for (int pass = 0; pass < kAdvisorToolPasses; ++pass) {
      if (calls.empty()) return finish();
      // Resolved only once there are calls to run, so an answer without calls does not depend on a
      // usable project path.
      auto root = project::normalize_book_project_path(request.projectPath);
      if (!root) return failure(root.error());
      json::Value input = run_calls(*root, calls);
      auto response_id = extract_response_id(turn.latest_output);
      if (!response_id) return failure(std::string(kMissingToolResponseId));
      json::Value body = follow_up_body(*response_id, std::move(input));
      add_openai_advisor_tools_to_body(body, profile);
      add_openai_advisor_continuation_instructions(body, instructions);
      VOZ_CHECK(send("tool_continuation", "continued", body));
      calls = extract_function_calls(turn.latest_output);
    }
    if (calls.empty()) return finish();

    // The budget is spent: these calls still run, then the model must answer without tools.
    auto root = project::normalize_book_project_path(request.projectPath);
    if (!root) return failure(root.error());
    json::Value input = run_calls(*root, calls);
    // Placed after the tool outputs, so the model sees the results first and then the message
    // about the spent budget.
    input.push_back({{"content", std::string(advisor_tool_budget_message(profile))}, {"role", "user"}});
    auto response_id = extract_response_id(turn.latest_output);
    if (!response_id) return failure(std::string(kMissingToolResponseId));
    json::Value body = follow_up_body(*response_id, std::move(input));
    add_openai_advisor_continuation_instructions(body, instructions);
    VOZ_CHECK(send("tool_finalization", "finalizing", body));
    return finish();
  }
};

}  // namespace

ProviderResult<OpenAITextGeneration> generate_openai_text_with_debug(const core::AppHandle& app,
                                                                     const records::GenerateAIResponseRequest& request,
                                                                     const std::string& model) {
  auto context = managed_ai_context_from_options(request.aiGatewayUrl, request.aiAccessToken);
  // Nothing has been sent yet, so the debug list is empty.
  if (!context) return ProviderFailure{std::string(kSignInRequired), {}};

  json::Value body = build_openai_text_request_body(request, model, conversation_instructions(request.messages),
                                                    conversation_input(request.messages));
  const bool chat = trimmed(request.mode) == "chat";
  const ChatToolProfile profile = request_chat_tool_profile(request);
  std::optional<std::string> instructions;
  if (chat) {
    add_openai_advisor_tools_to_body(body, profile);
    add_openai_advisor_instructions_to_body(body, profile);
    if (auto it = body.find("instructions"); it != body.end() && it->is_string()) instructions = it->get<std::string>();
  }

  GatewayTurn turn;
  turn.app = &app;
  turn.request = &request;
  turn.context = std::move(*context);
  turn.model = model;
  turn.operation_id = core::new_ai_operation_id();
  if (!trimmed(request.projectPath).empty()) {
    // A path that fails to normalise is not an error here: the envelope project keeps its default,
    // and the turn fails later only if a tool is called.
    if (auto root = project::normalize_project_path(request.projectPath)) turn.envelope_project = *root;
  }
  turn.feature = managed_ai_feature_for_text_request(request);

  AdvisorTurn advisor{turn, request, profile, std::move(instructions), {}, {}};
  auto sent = advisor.send("initial", "started", body);
  // The second start needs all four conditions; any other failure is returned as it is, and a
  // second failure is not tried again.
  if (!sent && chat && body.contains("previous_response_id") && names_expired_response(sent.failure())) {
    // The service no longer holds the conversation's earlier response. The input carries the
    // whole conversation, so the turn starts once more without it and keeps the new id.
    body.erase("previous_response_id");
    sent = advisor.send("initial", "started", body);
  }
  if (!sent) return std::move(sent).take_error();
  // Outside a chat turn, function calls in the answer are not run: the answer is its text.
  if (!chat) return turn.finish();
  return advisor.run();
}

Result<std::string> generate_openai_text(const core::AppHandle& app, const records::GenerateAIResponseRequest& request,
                                         const std::string& model) {
  VOZ_TRY(g, generate_openai_text_with_debug(app, request, model));
  return std::move(g.text);
}

}  // namespace voz::ai
