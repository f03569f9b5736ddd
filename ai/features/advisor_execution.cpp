/*
 * Routes a tool call by its name: the manuscript tools are tried first, then the reader profile is
 * stopped, and what is left goes to the canon tools.
 */
#include "ai/features/advisor_execution.hpp"

#include "ai/features/advisor_instructions.hpp"
#include "ai/features/manuscript_context.hpp"
#include "codex/canon_tools.hpp"

namespace voz::ai {

Result<json::Value> execute_advisor_tool_call(const std::filesystem::path& project_root,
                                              const records::GenerateAIResponseRequest& request,
                                              const OpenAIFunctionCall& call) {
  if (call.name == "get_manuscript_context") return manuscript_context_tool(project_root, request, call.arguments);
  if (call.name == "get_book") return book_tool(project_root);
  // Has to stay below the manuscript tools, which the reader may use, and above the canon
  // executor.
  if (request_chat_tool_profile(request) == ChatToolProfile::FirstTimeReader)
    return err("The First-Time Reader can only read manuscript text; " + call.name + " is not available.");
  return codex::execute_canon_tool_call(project_root.string(), call.name, call.arguments);
}

}  // namespace voz::ai
