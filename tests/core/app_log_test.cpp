// The application log: what one event becomes, and a writer that fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app_log.hpp"

namespace voz::core {
namespace {

records::AppLogRecord event(std::string level, std::string name) {
  records::AppLogRecord e;
  e.level = std::move(level);
  e.target = "tests";
  e.event = std::move(name);
  e.metadata = json::Value::object();
  return e;
}

TEST(AppLog, EachEventIsOneWholeLineWithItsOwnIdAndTime) {
  std::vector<std::string> lines;
  const AppLogWriter write = [&](std::string_view line) -> Status {
    lines.emplace_back(line);
    return ok_status();
  };
  auto one = event("info", "first");
  one.feature = "f";
  one.stage = "s";
  one.message = "two\nlines";
  one.metadata = json::Value{{"n", 1}};
  auto two = event("error", "second");
  two.id = "log_given";
  two.createdAt = "then";
  two.operationId = "op_1";
  const auto first = append_app_log_event(write, one);
  const auto second = append_app_log_event(write, two);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(first->starts_with("log_"));
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) {
    ASSERT_TRUE(line.ends_with("\n"));
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;  // one line, however the event reads
  }
  auto rec = rec::read_text<records::AppLogRecord>(lines[0]);
  ASSERT_TRUE(rec) << rec.error();
  EXPECT_EQ(rec->id, *first);
  EXPECT_FALSE(rec->createdAt.empty());
  EXPECT_EQ(rec->level, "info");
  EXPECT_EQ(rec->event, "first");
  EXPECT_EQ(rec->operationId, std::nullopt);
  EXPECT_EQ(rec->feature, "f");
  EXPECT_EQ(rec->message, "two\nlines");
  EXPECT_EQ(rec->metadata, (json::Value{{"n", 1}}));
  auto other = rec::read_text<records::AppLogRecord>(lines[1]);
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(other->id, *second);
  EXPECT_NE(other->id, "log_given");  // an id or time the caller left in the event is not kept
  EXPECT_NE(other->createdAt, "then");
  EXPECT_EQ(other->operationId, "op_1");
  EXPECT_EQ(other->stage, std::nullopt);
}

TEST(AppLog, AFailedWriteGivesNoIdAndNoError) {
  const AppLogWriter refuse = [](std::string_view) -> Status { return err("Permission denied (os error 13)"); };
  EXPECT_EQ(append_app_log_event(refuse, event("info", "e")), std::nullopt);
}

}  // namespace
}  // namespace voz::core
