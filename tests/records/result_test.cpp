// Errors leaving a function through VOZ_TRY and VOZ_CHECK: whole to a caller of the same kind,
// as their text to any other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/result.hpp"

namespace voz {
namespace {

struct RichError {
  std::string message;
  std::vector<std::string> trail;
  int code = 0;
};

Result<int, RichError> rich(bool ok) {
  if (ok) return 7;
  return RichError{"provider failed", {"first call", "second call"}, 429};
}

Result<int, RichError> rich_through_try(bool ok) {
  VOZ_TRY(v, rich(ok));
  return v + 1;
}

Result<int, RichError> rich_through_check(bool ok) {
  VOZ_CHECK(rich(ok));
  return 0;
}

Result<int> plain_through_try(bool ok) {
  VOZ_TRY(v, rich(ok));
  return v * 2;
}

Status plain_through_check(bool ok) {
  VOZ_CHECK(rich(ok));
  return ok_status();
}

Result<int, RichError> rich_from_plain(bool ok) {
  VOZ_TRY(v, plain_through_try(ok));
  return v;
}

TEST(Result, ErrorsPassOnWholeToTheirOwnKindAndAsTextToOthers) {
  EXPECT_EQ(*rich_through_try(true), 8);
  EXPECT_EQ(*plain_through_try(true), 14);
  EXPECT_TRUE(plain_through_check(true).ok());
  EXPECT_EQ(*rich_from_plain(true), 14);

  for (auto r : {rich_through_try(false), rich_through_check(false)}) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "provider failed");
    EXPECT_EQ(r.failure().trail, (std::vector<std::string>{"first call", "second call"}));
    EXPECT_EQ(r.failure().code, 429);
  }
  EXPECT_EQ(plain_through_try(false).error(), "provider failed");
  EXPECT_EQ(plain_through_check(false).error(), "provider failed");
  // back to the richer kind: the text survives, the rest starts empty
  auto back = rich_from_plain(false);
  ASSERT_FALSE(back.ok());
  EXPECT_EQ(back.error(), "provider failed");
  EXPECT_TRUE(back.failure().trail.empty());
  EXPECT_EQ(back.failure().code, 0);
}

}  // namespace
}  // namespace voz
