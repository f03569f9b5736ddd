/*
 * Gathers the manuscript text that lies before a chosen moment and returns it with a label and the
 * source paths. The moment becomes an exclusive end index into the boundary units, each unit
 * before it is cut to a shared budget, and the blocks are then picked from the end backwards until
 * the total limit is met. The units must come in story order, since position alone decides what
 * counts as earlier.
 */
#include "ai/features/character_chat.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "ai/features/manuscript_context.hpp"
#include "project/frontmatter.hpp"
#include "project/manuscript/unit_texts.hpp"
#include "project/unit_types.hpp"
#include "project/markdown.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"

namespace voz::ai {

using records::CharacterChatContextResult;

namespace {

// 48000 characters spread over the units taken, 1800 to 6000 each.
std::size_t unit_budget(std::size_t units) {
  if (units == 0) return 6000;
  // Ten units get 4800 each. Eight or fewer get 6000, and from 27 units on the quotient falls
  // below 1800 and is raised to it, so the sum can pass 48000.
  return std::clamp<std::size_t>(48000 / units, 1800, 6000);
}

// Counts UTF-8 code points by skipping continuation bytes, so a two-byte letter counts once.
std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

Result<CharacterChatContextResult> get_character_chat_manuscript_context(
    const records::CharacterChatBoundaryRequest& request) {
  VOZ_TRY(root, project::normalize_book_project_path(request.projectPath));
  const std::string moment(txt::trim(request.momentType));
  // Returns before the source path is checked, so this moment needs none.
  if (moment == "current") return CharacterChatContextResult{"current dossier state", "", {}};

  VOZ_CHECK(project::safe_relative_path(request.sourcePath, "Source path"));
  const std::string wanted = project::relative_path_text(request.sourcePath);
  VOZ_TRY(units, project::manuscript_boundary_units(root));
  const auto found = std::find_if(units.begin(), units.end(), [&](const project::CharacterChatBoundaryUnit& u) {
    return u.relative_path == wanted;
  });
  if (found == units.end()) return err("Manuscript unit not found: " + request.sourcePath);
  const std::size_t at = static_cast<std::size_t>(found - units.begin());

  std::size_t end = 0;
  std::string label;
  if (moment == "start-of-unit") {
    if (at == 0) return CharacterChatContextResult{"start of story", "", {}};
    end = at;
    label = "start of " + project::selected_unit_label(*found);
  } else if (moment == "end-of-unit") {
    end = at + 1;
    label = "end of " + project::selected_unit_label(*found);
  } else {
    return err("Unknown character chat moment type: " + moment);
  }

  const std::size_t budget = unit_budget(end);
  struct Block {
    std::string path;
    std::string text;
  };
  std::vector<Block> blocks;
  for (std::size_t i = 0; i < end; ++i) {
    const auto& unit = units[i];
    const project::Frontmatter fm = project::parse_frontmatter(unit.markdown);
    const std::string type = project::infer_manuscript_unit_type(unit.relative_path, fm.entries);
    const std::string body =
        project::body_without_generated_heading(fm.body, unit.title, project::manuscript_unit_render_class(type), 0);
    std::string cut = truncate_for_ai_context(body, budget);
    // A unit without text gives no block, though it was counted when the budget was shared out.
    if (txt::trim(cut).empty()) continue;
    blocks.push_back({unit.relative_path,
                      "path: " + unit.relative_path + "\ntitle: " + unit.title + "\n```markdown\n" + cut + "\n```"});
  }

  // A very long book would otherwise give a request no model accepts: keep the units
  // nearest the moment within the total bound, earlier ones are left out.
  std::size_t first = blocks.size();
  std::size_t total = 0;
  while (first > 0) {
    const std::size_t size = char_count(blocks[first - 1].text);
    // The block nearest the moment is taken whatever its size, so the result is not empty when
    // there is text. Sizes include the path and title lines but not the separators.
    if (total + size > kCharacterChatContextLimit && first != blocks.size()) break;
    total += size;
    --first;
  }

  CharacterChatContextResult result{label, "", {}};
  for (std::size_t i = first; i < blocks.size(); ++i) {
    if (i != first) result.manuscriptContextMarkdown += "\n\n---\n\n";
    result.manuscriptContextMarkdown += blocks[i].text;
    result.sourcePaths.push_back(blocks[i].path);
  }
  return result;
}

}  // namespace voz::ai
