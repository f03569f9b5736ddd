// Reading BibTeX, RIS and CSL-JSON text into bibliographic records.
#include <gtest/gtest.h>

#include <regex>

#include "research/citation_parsers.hpp"

namespace voz::research {
namespace {

using Names = std::vector<std::string>;

TEST(BibtexParser, ReadsAnArticle) {
  // Text before the "@" and after the closing brace is skipped. Commas inside braces or quotes do
  // not end a field, which the url and the note both test, and a bare value such as 2020 needs no
  // delimiters.
  auto records = parse_bibtex_records(
      "% comment before\n@article{smith2020, author = {Smith, Jane and Doe, John}, title = {A {DNA} Study}, "
      "journal = {Nature}, year = 2020, pages = {1--10}, url = \"https://x.org/a,b\", note={a, b}}\ntrailing");
  ASSERT_EQ(records.size(), 1u);
  const auto& r = records[0];
  EXPECT_EQ(r.citation_key, "smith2020");
  EXPECT_EQ(r.authors, (Names{"Smith, Jane", "Doe, John"}));
  EXPECT_EQ(r.title, "A DNA Study");
  EXPECT_EQ(r.container_title, "Nature");
  EXPECT_EQ(r.issued_date, "2020");
  EXPECT_EQ(r.page_range, "1--10");
  EXPECT_EQ(r.url, "https://x.org/a,b");
  EXPECT_EQ(r.source_type, "article");
  EXPECT_FALSE(r.accessed_date);
  EXPECT_FALSE(r.abstract_text);
  // The raw record is taken after the outer delimiters go but before inner braces do, so it has "A
  // {DNA} Study" where the title has "A DNA Study". The whole string is compared, so the sorted
  // order of the keys counts too.
  EXPECT_EQ(r.raw_json,
            R"({"citationKey":"smith2020","fields":{"author":"Smith, Jane and Doe, John","journal":"Nature",)"
            R"("note":"a, b","pages":"1--10","title":"A {DNA} Study","url":"https://x.org/a,b","year":"2020"},)"
            R"("format":"bibtex","type":"article"})");
}

TEST(BibtexParser, EntriesAndFields) {
  struct Case {
    const char* text;
    std::size_t count;
    const char* key;
    const char* title;
    const char* type;
  };
  // A comma after the key is what makes an entry: "@misc{x}" gives nothing, while "@comment{a, b}"
  // gives a record with key "a". Entry types match in any case, and ones without a mapping, such
  // as thesis, become "other". A missing key is stored as an empty string, not derived from the
  // title. An unclosed value runs to the end of the text.
  const Case cases[] = {
      {"@misc{x}", 0, nullptr, nullptr, nullptr},
      {"@comment{a, b}", 1, "a", nullptr, "other"},
      {"@book{a, title={X}}@book{b, title={Y}}", 2, "a", "X", "book"},
      {"@Book{k, Title = {{Title}},}", 1, "k", "Title", "book"},
      {"@online{k, title = \"Title\"}", 1, "k", "Title", "website"},
      {"@InProceedings{k, title={T}, booktitle={Conf}}", 1, "k", "T", "article"},
      {"@thesis{, title={No key}}", 1, "", "No key", "other"},
      {"no entry here", 0, nullptr, nullptr, nullptr},
      {"@book", 0, nullptr, nullptr, nullptr},
      {"@book{k, title={Unclosed", 1, "k", "Unclosed", "book"},
  };
  for (const auto& c : cases) {
    auto records = parse_bibtex_records(c.text);
    ASSERT_EQ(records.size(), c.count) << c.text;
    // Without records there is nothing to index, and the expected pointers are null.
    if (!c.count) continue;
    EXPECT_EQ(records[0].citation_key, c.key) << c.text;
    EXPECT_EQ(records[0].title ? *records[0].title : std::string("<none>"), c.title ? c.title : "<none>") << c.text;
    EXPECT_EQ(records[0].source_type, c.type) << c.text;
  }
  auto two = parse_bibtex_records("@book{a, title={X}}@book{b, title={Y}}");
  EXPECT_EQ(two[1].citation_key, "b");
  // Names split only at a lower-case "and" with space on both sides, so "A AND B" is one name. The
  // editor value is trimmed first, so its last "and" has no space after it and stays part of "D
  // and".
  auto upper_and = parse_bibtex_records("@book{a, author = {A AND B}, editor={C and  D and }}");
  EXPECT_EQ(upper_and[0].authors, (Names{"A AND B"}));
  EXPECT_EQ(upper_and[0].editors, (Names{"C", "D and"}));
  // a later field of the same name wins; a container from booktitle when there is no journal
  auto later = parse_bibtex_records("@article{k, TITLE={One}, title={Two}, booktitle={B}}");
  EXPECT_EQ(later[0].title, "Two");
  EXPECT_EQ(later[0].container_title, "B");
}

TEST(BibtexParser, FieldCleaning) {
  struct Case {
    const char* raw;
    const char* cleaned;  // nullptr: nothing added
  };
  // Outer commas, spaces, quotes and braces are peeled off layer by layer: "{Both}" in quotes
  // loses the quotes, then the braces. Inner braces as in {RNA} stay. A value that ends up empty
  // adds no field.
  const Case cases[] = {
      {"{Title},", "Title"},  {"\"Title\"", "Title"}, {"{The {RNA} World}", "The {RNA} World"},
      {" , {x} , ", "x"},     {"{}", nullptr},        {"  ", nullptr},
      {"\"{Both}\"", "Both"},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> fields;
    insert_bibtex_field(fields, " Title ", c.raw);
    if (!c.cleaned) {
      EXPECT_TRUE(fields.empty()) << c.raw;
      continue;
    }
    // The name was passed as " Title ", so finding "title" shows that names are trimmed and
    // lower-cased.
    ASSERT_EQ(fields.count("title"), 1u) << c.raw;
    EXPECT_EQ(fields["title"], c.cleaned);
  }
  std::map<std::string, std::string> fields;
  // A blank name adds nothing, even with a good value.
  insert_bibtex_field(fields, "  ", "value");
  EXPECT_TRUE(fields.empty());
}

// Values as a reader reads them: accent commands become their letters and the braces that
// only protect letters from restyling go, whatever encloses the value. The raw record keeps
// the field as written.
TEST(BibtexParser, LatexBecomesText) {
  struct Case {
    const char* field;  // the value as written after "title = "
    const char* text;
  };
  // Accents work with or without braces round the letter. A space or empty braces that end a
  // letter command are consumed, so "Stra\ss e" has no gap. A command that is not known keeps its
  // backslash, as \LaTeX does, and so does an accent with no letter right after it.
  const Case cases[] = {
      {R"({The {Atlantic} Crossing})", "The Atlantic Crossing"},
      {R"({{S}ea Voyages})", "Sea Voyages"},
      {R"({{\'A}tica})", "\u00C1tica"},
      {R"("{\'A}tica del {N}orte")", "\u00C1tica del Norte"},
      {R"({Cien a{\~n}os})", "Cien a\u00F1os"},
      {R"({\"{o}l and \"u and \`e and \^{e} and \~n})", "\u00F6l and \u00FC and \u00E8 and \u00EA and \u00F1"},
      {R"({Fran\c{c}ois \v{S}koda \H{o} \k{a} \r{u} \={a} \.{z} \u{g}})",
       "Fran\u00E7ois \u0160koda \u0151 \u0105 \u016F \u0101 \u017C \u011F"},
      {R"({Stra\ss e, \o, \AA{}ngstr\"om, \l\'od\'z})", "Stra\u00DFe, \u00F8, \u00C5ngstr\u00F6m, \u0142\u00F3d\u017A"},
      {R"({Smith \& Sons: 50\% of \$5 \#1})", "Smith & Sons: 50% of $5 #1"},
      {R"({On \emph{Nature} and \LaTeX})", "On Nature and \\LaTeX"},
      {R"({A lone \ backslash and \' nothing})", "A lone \\ backslash and \\' nothing"},
      {R"({{Unbalanced} {title})", "Unbalanced title"},
  };
  for (const auto& c : cases) {
    // The brace added here normally closes the entry. In the unbalanced case it closes the title
    // instead: the depth goes 2, 1, 2, 1 and then 0, and the entry itself stays open to the end of
    // the text.
    auto records = parse_bibtex_records(std::string("@book{k, title = ") + c.field + "}");
    ASSERT_EQ(records.size(), 1u) << c.field;
    EXPECT_EQ(records[0].title.value_or("<none>"), c.text) << c.field;
  }

  auto records = parse_bibtex_records(
      R"(@book{gm, author = {Garc{\'\i}a M{\'a}rquez, Gabriel and {Barnes and Noble} and  M\"{u}ller, J.},)"
      R"( editor = {{\O}stergaard, K.}, journal = {{\'A}tica}, publisher = {{P}enguin}, url = {https://x.org/a_{b}}})");
  ASSERT_EQ(records.size(), 1u);
  // Names must be split before braces are removed. The braces round "Barnes and Noble" hide its
  // "and"; with them gone first, it would become two authors.
  EXPECT_EQ(records[0].authors,
            (Names{"Garc\u00EDa M\u00E1rquez, Gabriel", "Barnes and Noble", "M\u00FCller, J."}));
  EXPECT_EQ(records[0].editors, (Names{"\u00D8stergaard, K."}));
  EXPECT_EQ(records[0].container_title, "\u00C1tica");
  EXPECT_EQ(records[0].publisher, "Penguin");
  // The url is left out of the LaTeX cleaning, since braces can be a real part of an address.
  EXPECT_EQ(records[0].url, "https://x.org/a_{b}");
  // the raw record keeps what the file said
  EXPECT_NE(records[0].raw_json.find(R"("journal":"{\\'A}tica")"), std::string::npos) << records[0].raw_json;
}

TEST(RisParser, ReadsRecords) {
  // The sample mixes both line endings and a lower-case type. The second TI line is empty and must
  // not replace the first title, and the blank line must not end the record. The indented ER line
  // is no tag, so its record goes on to the T1 line.
  const char* text =
      "TY  - jour\r\n"
      "TI  - First paper\r\n"
      "AU  - Smith, J.\r\nAU  - Doe, A.\r\nA1  - Roe, B.\r\n"
      "ED  - Editor, E.\r\n"
      "JO  - Journal\r\nJF  - Long journal\r\n"
      "PY  - 2020\r\nY2  - 2024-01-02\r\n"
      "SP  - 12\r\nEP  - 19\r\n"
      "DO  - 10.1/x\r\nSN  - 123\r\nVL  - 3\r\nIS  - 4\r\nPB  - Pub\r\nUR  - https://u\r\n"
      "N2  - Abstract two\r\n"
      "TI  -\r\n"
      "\r\n"
      "ER  - \r\n"
      "TY  - THES\n"
      "  ER  - not an end\n"
      "T1  - The Lord of the Rings\n"
      "ER  -\n"
      "TY  - WEB\n"
      "EP  - 19\n";
  auto records = parse_ris_records(text);
  // The third record has no ER line and is closed by the end of the text.
  ASSERT_EQ(records.size(), 3u);
  const auto& a = records[0];
  EXPECT_EQ(a.source_type, "article");
  EXPECT_EQ(a.title, "First paper");
  // AU and A1 lines feed the same list.
  EXPECT_EQ(a.authors, (Names{"Smith, J.", "Doe, A.", "Roe, B."}));
  EXPECT_EQ(a.editors, (Names{"Editor, E."}));
  EXPECT_EQ(a.container_title, "Journal");
  EXPECT_EQ(a.issued_date, "2020");
  EXPECT_EQ(a.accessed_date, "2024-01-02");
  EXPECT_EQ(a.page_range, "12");
  EXPECT_EQ(a.doi, "10.1/x");
  EXPECT_EQ(a.isbn, "123");
  EXPECT_EQ(a.volume, "3");
  EXPECT_EQ(a.issue, "4");
  EXPECT_EQ(a.publisher, "Pub");
  EXPECT_EQ(a.url, "https://u");
  EXPECT_EQ(a.abstract_text, "Abstract two");
  // There is no ID line, so the key comes from the title.
  EXPECT_EQ(a.citation_key, "first_paper");
  const auto& b = records[1];
  EXPECT_EQ(b.source_type, "other");
  EXPECT_EQ(b.title, "The Lord of the Rings");
  EXPECT_EQ(b.citation_key, "the_lord_of_the");
  // Values are arrays because a tag may repeat. The indented line has left no trace here.
  EXPECT_EQ(b.raw_json, R"({"fields":{"T1":["The Lord of the Rings"],"TY":["THES"]},"format":"ris"})");
  // a record without ER at the end, and one without ID or title, has no key
  const auto& c = records[2];
  EXPECT_EQ(c.source_type, "website");
  EXPECT_EQ(c.page_range, "19");
  EXPECT_FALSE(c.citation_key);

  // With both an ID and a title, the ID is the key.
  auto keyed = parse_ris_records("TY  - BOOK\nID  - key1\nTI  - T\nER  -\n");
  EXPECT_EQ(keyed[0].citation_key, "key1");
  EXPECT_EQ(keyed[0].source_type, "book");
  EXPECT_TRUE(parse_ris_records("").empty());
  // An ER line with no record open does not create an empty one.
  EXPECT_TRUE(parse_ris_records("ER  -\nER  -\n\n").empty());
  // a two-byte tag that would split a character is no tag
  EXPECT_TRUE(parse_ris_records("T\xC3\xA9  - x\n").empty());
}

TEST(CslParser, ReadsItems) {
  auto records = parse_csl_json_records(R"([
    {"id": 42, "type": "article-journal", "title": " Paper ", "author": [{"family": "Doe", "given": "Jane"},
     {"literal": "WHO"}, {"literal": ""}, {"given": 5}, {"family": " "}], "editor": {"literal": "x"},
     "container-title": "J", "issued": {"date-parts": [[2020, 5, 3]]}, "accessed": {"date-parts": [["2019"]]},
     "URL": null, "url": "https://ignored", "DOI": "10.1/X", "isbn": "978", "page": "1-2", "volume": 7,
     "issue": "2", "abstract": "Abs", "publisher": "P"},
    {"id": "", "citation-key": "ck", "title": "Second", "type": "motion_picture", "issued": {"raw": "2001"}},
    {"title": "The Lord of the Rings"},
    7
  ])");
  // The result holds either records or an error, so success is asserted before the list is read.
  ASSERT_TRUE(records) << records.error();
  // The bare 7 counts as a record too, so the list is as long as the input array.
  ASSERT_EQ(records->size(), 4u);
  const auto& a = (*records)[0];
  EXPECT_EQ(a.citation_key, "42");
  EXPECT_EQ(a.title, "Paper");
  EXPECT_EQ(a.source_type, "article");
  // The given name goes before the family name. Of five entries three remain: an empty literal is
  // kept as an empty name, while a numeric given name and a blank family name yield none.
  EXPECT_EQ(a.authors, (Names{"Jane Doe", "WHO", ""}));
  // A lone object is not read as a list of names.
  EXPECT_TRUE(a.editors.empty());
  EXPECT_EQ(a.container_title, "J");
  // Date parts are joined with hyphens and not padded, so [2020, 5, 3] gives "2020-5-3". Parts
  // written as strings work as well, as the next check shows.
  EXPECT_EQ(a.issued_date, "2020-5-3");
  EXPECT_EQ(a.accessed_date, "2019");
  EXPECT_FALSE(a.url);  // "URL" is there (null), so "url" is not consulted
  EXPECT_EQ(a.doi, "10.1/X");
  EXPECT_EQ(a.isbn, "978");
  EXPECT_EQ(a.volume, "7");
  EXPECT_EQ(a.abstract_text, "Abs");
  const auto& b = (*records)[1];
  // The empty id is passed over in favour of citation-key.
  EXPECT_EQ(b.citation_key, "ck");
  EXPECT_EQ(b.source_type, "video");
  // Only date-parts is read, so a raw date gives no issue date.
  EXPECT_FALSE(b.issued_date);
  EXPECT_EQ(b.raw_json,
            R"({"citation-key":"ck","id":"","issued":{"raw":"2001"},"title":"Second","type":"motion_picture"})");
  EXPECT_EQ((*records)[2].citation_key, "the_lord_of_the");
  // A missing type stays unset and does not become "other".
  EXPECT_FALSE((*records)[2].source_type);
  EXPECT_FALSE((*records)[3].title);
  EXPECT_EQ((*records)[3].raw_json, "7");

  // A single object at the top level is read as a list of one.
  auto single = parse_csl_json_records(R"({"title": "One"})");
  ASSERT_TRUE(single);
  EXPECT_EQ(single->size(), 1u);
  EXPECT_TRUE(parse_csl_json_records("[]")->empty());
  auto bad = parse_csl_json_records("[{");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("line 1"), std::string::npos) << bad.error();
  // nesting deeper than the reader allows is an error, not a crash
  EXPECT_FALSE(parse_csl_json_records(std::string(100000, '[')));
}

TEST(CslParser, ValueToString) {
  struct Case {
    const char* json;
    const char* text;  // nullptr: none
  };
  // Numbers become their text and strings are trimmed. A blank string counts as no value, just
  // like null, booleans, arrays and objects.
  const Case cases[] = {{"42", "42"},      {"-3", "-3"},      {"1.5", "1.5"},   {"\" x \"", "x"}, {"\"  \"", nullptr},
                        {"null", nullptr}, {"true", nullptr}, {"[1]", nullptr}, {"{}", nullptr}};
  for (const auto& c : cases) {
    auto v = value_to_string(json::parse(c.json).value());
    EXPECT_EQ(v ? *v : std::string("<none>"), c.text ? c.text : "<none>") << c.json;
  }
}

TEST(CitationKeys, FromTitles) {
  // Only the first four words are used, so "Rings" is dropped.
  EXPECT_EQ(citation_key_from_title("The Lord of the Rings"), "the_lord_of_the");
  // Letters outside ASCII are dropped, not replaced by a base letter. The literal is split because
  // the "b" and "c" after the escapes are hex digits and would be read into them.
  EXPECT_EQ(citation_key_from_title("\xC3\x84rger \xC3\xBC"
                                    "ber B\xC3\xBC"
                                    "cher"),
            "rger_ber_bcher");
  EXPECT_EQ(citation_key_from_title("?? !! a b c"), "a_b");
  // A title with nothing usable still gets a key, "source_" and eight hex digits, of which only
  // the shape is checked.
  EXPECT_TRUE(std::regex_match(citation_key_from_title("  ?? !! "), std::regex("source_[0-9a-f]{8}")));
}

}  // namespace
}  // namespace voz::research
