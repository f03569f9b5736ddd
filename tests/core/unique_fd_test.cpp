// The descriptor owner closes exactly once: on leaving, on reset and on assignment, never after
// a release or a move.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "core/unique_fd.hpp"

namespace voz::core {
namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int open_null() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(UniqueFd, ClosesOnceWhateverWayTheDescriptorLeaves) {
  int raw = open_null();
  { UniqueFd fd(raw); }
  EXPECT_FALSE(is_open(raw)) << "closed on leaving the scope";

  raw = open_null();
  int kept = -1;
  {
    UniqueFd fd(raw);
    kept = fd.release();
    EXPECT_FALSE(fd.valid());
  }
  EXPECT_TRUE(is_open(kept)) << "a released descriptor stays open";
  ::close(kept);

  const int a = open_null(), b = open_null();
  {
    UniqueFd first(a);
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), a);
    UniqueFd third(b);
    third = std::move(second);  // b closes, a moves on
    EXPECT_FALSE(is_open(b));
    EXPECT_TRUE(is_open(a));
    third.reset(third.get());  // taking the same descriptor again keeps it open
    EXPECT_TRUE(is_open(a));
  }
  EXPECT_FALSE(is_open(a));

  raw = open_null();
  UniqueFd fd(raw);
  EXPECT_EQ(fd.close(), 0);
  EXPECT_FALSE(fd.valid());
  EXPECT_FALSE(is_open(raw));
  EXPECT_EQ(fd.close(), 0) << "closing an empty owner does nothing";
}

}  // namespace
}  // namespace voz::core
