#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "support/TempDir.h"

namespace quaverly {
namespace {

using Paths = std::vector<std::string>;

TEST(CommandLine, SplitsTheLegacyJoinedForm) {
  const std::pair<std::string, Paths> cases[] = {
      {"/m/My*Music/a*b.mp3?/m/My*Music/c.wav", {"/m/My Music/a b.mp3", "/m/My Music/c.wav"}},
      {"?\?/a.mp3?\?\?/b.mp3?", {"/a.mp3", "/b.mp3"}},  // empty pieces dropped
      {"/only.wav", {"/only.wav"}},
      {"?", {}},
  };
  for (const auto& [arg, expected] : cases) EXPECT_EQ(SplitJoinedPaths(arg), expected) << arg;
}

TEST(CommandLine, ExistingFilesAreTakenAsTheyStand) {
  test::TempDir dir;
  const std::string odd = dir / "what?*.mp3";
  test::WriteTextFile(odd, "");
  EXPECT_EQ(ParseCommandLineFiles({odd}), Paths{odd});
  // Several arguments: one path each, even if one names no file.
  EXPECT_EQ(ParseCommandLineFiles({odd, "/x?y"}), (Paths{odd, "/x?y"}));
  // One argument that names no file: the legacy form.
  EXPECT_EQ(ParseCommandLineFiles({"/a*b.mp3?/c.mp3"}), (Paths{"/a b.mp3", "/c.mp3"}));
  EXPECT_TRUE(ParseCommandLineFiles({}).empty());
}

}  // namespace
}  // namespace quaverly
