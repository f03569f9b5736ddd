// The annotation mark vocabulary and the cleaning of a user's list of annotation kinds.
#include <gtest/gtest.h>

#include "notes/annotation_types.hpp"

namespace voz::ntest {

using notes::default_annotation_label_for_mark;
using notes::is_valid_annotation_code;
using notes::normalize_annotation_code;
using notes::normalize_prose_annotation_types;
using records::ProseAnnotationType;

// Checks how a user's list of annotation kinds is cleaned, first by its parts and then as a whole.
// A code is normalised and then validated, a blank label is filled from the code, and a colour is
// brought to one form or replaced. normalize_prose_annotation_types combines these, drops repeats
// and falls back to the default list when nothing usable is left.
TEST(AnnotationCodes, NormaliseAndValidate) {
  // Letters are lowered, and spaces, signs and bytes outside ASCII are dropped, so a leading
  // two-byte letter leaves "ber-mark". That literal is split because "be" would otherwise be read
  // as part of the hex escape. "x" passes here although it is too short to be valid.
  const std::pair<const char*, const char*> norm[] = {{" @@POV ", "pov"},
                                                      {"Plot Hole!", "plothole"},
                                                      {"\xC3\x9C"
                                                       "ber-mark",
                                                       "ber-mark"},
                                                      {"x", "x"},
                                                      {"a_b-c", "a_b-c"}};
  for (const auto& [in, out] : norm) EXPECT_EQ(normalize_annotation_code(in), out) << in;
  // A code starts with a letter and has 2 to 24 characters: a to x is 24 and passes, a to y is 25
  // and fails. A hyphen or underscore may stand last.
  const std::pair<const char*, bool> valid[] = {{"x", false},
                                                {"9lives", false},
                                                {"a-", true},
                                                {"a_", true},
                                                {"a/b", false},
                                                {"a.b", false},
                                                {"ab ", false},
                                                {"abcdefghijklmnopqrstuvwx", true},
                                                {"abcdefghijklmnopqrstuvwxy", false}};
  for (const auto& [code, ok] : valid) EXPECT_EQ(is_valid_annotation_code(code), ok) << code;
}

TEST(AnnotationCodes, DefaultLabels) {
  EXPECT_EQ(default_annotation_label_for_mark("awk"), "Awkward phrasing");
  // The lookup of known codes minds case, so "AWK" is treated as an unknown word and keeps its
  // capitals.
  EXPECT_EQ(default_annotation_label_for_mark("AWK"), "AWK");
  EXPECT_EQ(default_annotation_label_for_mark("plot-hole"), "Plot Hole");
  EXPECT_EQ(default_annotation_label_for_mark("scene_2b"), "Scene 2b");
  // The empty piece between two hyphens is dropped and gives no double space.
  EXPECT_EQ(default_annotation_label_for_mark("a--b"), "A B");
  // The capital is made from the whole first character, two bytes here, not from the first byte.
  EXPECT_EQ(default_annotation_label_for_mark("\xC3\xA9t\xC3\xA9"), "\xC3\x89t\xC3\xA9");
}

TEST(AnnotationTypes, CleaningAUsersList) {
  // Six go in and three remain. "POV" and "@pov" both normalise to "pov", which is taken, so the
  // first one wins; "x" is too short.
  std::vector<ProseAnnotationType> in = {
      {"pov", " ", "Blue", " #a1b2c3 "}, {"POV", "dup", "", "#000000"},       {"@pov", "dup", "", "#000000"},
      {"x", "invalid", "", "#000000"},   {"plot-hole", "", "  Red ", "#abc"}, {"voice", "", "", "#A1B2CG"},
  };
  auto out = normalize_prose_annotation_types(in);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], (ProseAnnotationType{"pov", "Point-of-view slip", "Blue", "#A1B2C3"}));
  // "#abc" lacks six hex digits and "#A1B2CG" has a G, so both get the substitute colour.
  EXPECT_EQ(out[1], (ProseAnnotationType{"plot-hole", "Plot Hole", "Red", "#B88A3A"}));
  EXPECT_EQ(out[2], (ProseAnnotationType{"voice", "Character or narrator voice issue", "", "#B88A3A"}));

  EXPECT_EQ(normalize_prose_annotation_types({}), records::default_prose_annotation_types());
  // A list whose entries are all invalid counts as empty.
  EXPECT_EQ(normalize_prose_annotation_types({{"1", "a", "b", "c"}}), records::default_prose_annotation_types());
  auto one = normalize_prose_annotation_types({{"ok", "Fine", "Green", "#00ff00"}});
  // One good entry is enough to replace the defaults; they are not mixed in.
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].hex, "#00FF00");
  EXPECT_EQ(records::default_prose_annotation_types().size(), 24u);
  // Two default kinds share a colour, so a colour cannot serve to tell kinds apart.
  EXPECT_EQ(records::default_prose_annotation_types()[13].hex, records::default_prose_annotation_types()[4].hex);
}

}  // namespace voz::ntest
