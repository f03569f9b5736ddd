// A book database that is not a database: every command that opens one names the file in its
// error, and the health check finds a damaged index.
#include <gtest/gtest.h>

#include "tests/library/fixture.hpp"

namespace voz::library::test {
namespace {

TEST(DamagedDatabases, TheErrorNamesTheFile) {
  const struct {
    const char* file;
    const char* command;
    std::string args;  // the request's fields besides projectPath
  } cases[] = {
      {".vozododer/research.sqlite", "list_research_items", ""},
      {".vozododer/affordances.sqlite", "list_prose_annotations", R"(,"documentPath":"ch.md")"},
      {".vozododer/ai-chat.sqlite", "load_ai_chat_session",
       R"(,"personaId":"editor","provider":"gateway","model":"m")"},
  };
  for (const auto& c : cases) {
    LibraryFixture f;
    const fs::path book = f.book(f.library / "damaged", "Damaged");
    f.write(book / "ch.md", "Text.\n");
    const fs::path db = f.write(book / c.file, "plain text where a database should be, long enough to be read");
    auto r = testing::call(
        c.command, R"({"request":{"projectPath":)" + json::to_compact(json::Value(book.string())) + c.args + "}}");
    EXPECT_FALSE(r.ok) << c.command;
    EXPECT_EQ(r.payload, "file is not a database: " + db.string()) << c.command;
    EXPECT_EQ(f.read(db), "plain text where a database should be, long enough to be read") << c.command;
  }

  LibraryFixture f;
  const fs::path book = f.book(f.library / "damaged", "Damaged");
  f.write(book / ".vozododer/index.sqlite", "plain text where a database should be, long enough to be read");
  auto r = testing::call("run_project_health_check",
                         R"({"projectPath":)" + json::to_compact(json::Value(book.string())) + "}");
  ASSERT_TRUE(r.ok) << r.payload;
  EXPECT_NE(r.payload.find("INDEX_CORRUPT"), std::string::npos) << r.payload;
}

}  // namespace
}  // namespace voz::library::test
