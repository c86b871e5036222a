#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "rip/TargetFile.h"
#include "support/TempDir.h"

namespace quaverly::rip {
namespace {

// A committed target carries the mode any new file of the user gets, not
// the private mode of its temporary name; an existing file stays unless
// replacing was chosen.
TEST(TargetFile, CommittedFileHasTheUsualModeAndNeverReplacesUnasked) {
  test::TempDir dir;
  const auto path = dir.path() / "track.mp3";
  const mode_t previous = umask(022);
  auto target = TargetFile::Create(path, false, true);
  umask(previous);
  ASSERT_TRUE(target.ok()) << target.text();
  ASSERT_TRUE(target->Write("abc", 3).ok());
  ASSERT_TRUE(target->Commit().ok());
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  EXPECT_FALSE(TargetFile::Create(path, false, true).ok());
  std::ifstream in(path);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "abc");
}

}  // namespace
}  // namespace quaverly::rip
