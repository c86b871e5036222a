#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "settings/EncoderSettings.h"
#include "support/TempDir.h"

namespace quaverly {
namespace {

// "Jobs" is stored only while chosen; without it a job runs one file per core.
TEST(JobsSetting, ChosenNumberIsKeptAndZeroMeansOnePerCore) {
  test::TempDir dir;
  const auto file = dir.path() / "Config.ini";
  EncoderSettings s;
  s.jobs = 3;
  ASSERT_TRUE(SaveEncoderSettings(s, file));
  EXPECT_EQ(LoadEncoderSettings(file).jobs, 3);
  EXPECT_EQ(ConversionsAtOnce(s), 3);
  s.jobs = 0;
  ASSERT_TRUE(SaveEncoderSettings(s, file));
  EXPECT_EQ(test::ReadTextFile(file).find("Jobs"), std::string::npos);

  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (const int stored : {0, -2, kMaxConversionsAtOnce + 1}) {
    s.jobs = stored;
    EXPECT_EQ(ConversionsAtOnce(s), std::min(cores, kMaxConversionsAtOnce)) << stored;
  }
}

}  // namespace
}  // namespace quaverly
