/*
 * Feeds key sequences through a pipe to check that a single escape byte counts, but not
 * arrow-style sequences, other keys or two escapes.
 */
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "cli/EscapeKey.h"

namespace quaverly::cli {
namespace {

TEST(EscapeKeyTest, OnlyALoneEscapeCounts) {
  const std::pair<std::string, bool> cases[] = {
      {"", false}, {"\x1b", true}, {"\x1b[A", false}, {"\x1bOP", false}, {"q", false}, {"\x1b\x1b", false},
  };
  for (const auto& [keys, lone] : cases) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The write end stays open during the read, so the empty case offers neither data nor end of
    // file and must still return.
    ASSERT_EQ(write(fds[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    EXPECT_EQ(ReadLoneEscape(fds[0]), lone) << keys.size();
    close(fds[0]);
    close(fds[1]);
  }
}

}  // namespace
}  // namespace quaverly::cli
