/*
 * Turns a constant table of annotation kinds into records, one for each row and in row order. The
 * record is filled by position, so the table's four columns must keep the member order of
 * ProseAnnotationType. Each call builds a new vector with its own strings, so a caller may edit
 * the result without touching the table or another caller's list.
 */
#include "records/results/preferences.hpp"

namespace voz::records {

namespace {
// code, meaning, colour name, hex
constexpr const char* kBuiltInAnnotationTypes[24][4] = {
    {"awk", "Awkward phrasing", "Amber", "#B88A3A"},
    {"cut", "Remove this", "Muted red", "#B85C5C"},
    {"tighten", "Say it with fewer words", "Orange", "#C47A3A"},
    {"rep", "Repetition", "Rust", "#A65F3F"},
    {"unclear", "Meaning is muddy", "Parchment yellow", "#B59B45"},
    {"logic", "Cause and effect problem", "Purple", "#8065A8"},
    {"timeline", "Sequence or time issue", "Indigo", "#686FA8"},
    {"pov", "Point-of-view slip", "Blue", "#5E7FA8"},
    {"voice", "Character or narrator voice issue", "Teal", "#4E8A84"},
    {"tone", "Emotional register feels off", "Mauve", "#A06F8F"},
    {"show", "Too much telling", "Green", "#6C8F5F"},
    {"beat", "Needs a reaction beat", "Blue-green", "#5E9188"},
    {"slow", "Pacing drags", "Gray-blue", "#6F8191"},
    {"rush", "Moment needs more space", "Warm gold", "#B59B45"},
    {"echo", "Similar word or phrase repeated too close together", "Brown", "#8A6A4E"},
    {"sensory", "Add sensory detail", "Moss green", "#73885A"},
    {"stakes", "What matters is unclear", "Deep red", "#9F4D4D"},
    {"conflict", "Scene lacks tension", "Crimson", "#A84E5C"},
    {"subtext", "Dialogue is too direct", "Violet", "#8C67A2"},
    {"expo", "Exposition dump", "Slate", "#6F7885"},
    {"continuity", "Conflicts with earlier detail", "Navy", "#4E5D78"},
    {"fact", "Verify factual detail", "Cyan", "#4F8EA3"},
    {"canon", "Check against story/world canon", "Dark purple", "#6F5798"},
    {"nice", "Keep this, it works", "Soft green", "#7FA66A"},
};
}  // namespace

std::vector<ProseAnnotationType> default_prose_annotation_types() {
  std::vector<ProseAnnotationType> out;
  out.reserve(24);
  // The loop follows the declared size of the table. A row declared but not filled in would hold
  // null pointers, and a std::string must not be built from one, so the size and the rows have to
  // change together.
  for (const auto& row : kBuiltInAnnotationTypes) out.push_back({row[0], row[1], row[2], row[3]});
  return out;
}

}  // namespace voz::records
