#include <gtest/gtest.h>

#include <regex>
#include <unistd.h>

#include "common/DebugLog.h"
#include "support/TempDir.h"

namespace quaverly {
namespace {

// Runs the log in a temporary current folder, where it writes CDRipDllLog.txt.
class DebugLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    SetDebugLogEnabled(true);
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    SetDebugLogEnabled(true);
  }
  std::string Log() const { return test::ReadTextFile(dir_.path() / "CDRipDllLog.txt"); }

  test::TempDir dir_;
  std::filesystem::path old_;
};

TEST_F(DebugLogTest, WritesOneFormattedLinePerCall) {
  const ModuleLog module(true);
  QV_DEBUG(module, "opened %s", "track01.wav");
  char pid[16];
  std::snprintf(pid, sizeof pid, "%04X", static_cast<unsigned>(getpid()));
  const std::regex line(std::string(pid) + R"(-\d{6} \(-?\d+\): .*)");
  const std::string text = Log();
  const auto nl = text.find('\n');
  ASSERT_NE(nl, std::string::npos);
  const std::string first = text.substr(0, nl), second = text.substr(nl + 1);
  EXPECT_TRUE(std::regex_match(first, line)) << first;
  EXPECT_TRUE(std::regex_search(first, std::regex(R"(\): !!DebugLogTest\.cpp +\d+: $)"))) << first;
  EXPECT_EQ(second.substr(second.find("): ") + 3), "opened track01.wav\n");
}

TEST_F(DebugLogTest, LocationPadsNameAndLine) {
  ModuleLog(true).Location("/src/cd/a.cpp", 7);
  const std::string text = Log();
  EXPECT_EQ(text.substr(text.find("): ") + 3), "!!      a.cpp    7: \n");
}

TEST_F(DebugLogTest, SwitchesSilenceTheLog) {
  const ModuleLog off(false);
  QV_DEBUG(off, "never");
  SetDebugLogEnabled(false);
  DebugLogWrite("never either");
  EXPECT_EQ(Log(), "");
}

TEST_F(DebugLogTest, TextWithFormatDirectivesPassesUnharmed) {
  DebugLogWrite("file %s%n.mp3");
  EXPECT_NE(Log().find("file %s%n.mp3\n"), std::string::npos);
}

TEST_F(DebugLogTest, ModuleSwitchComesFromTheDebugSection) {
  test::WriteTextFile(dir_.path() / "Brondel.ini", "[Debug]\nDebugEncoder=1\nDebugID3=0\n");
  EXPECT_TRUE(ModuleLog(dir_.path() / "Brondel.ini", "DebugEncoder").enabled());
  EXPECT_FALSE(ModuleLog(dir_.path() / "Brondel.ini", "DebugID3").enabled());
  EXPECT_FALSE(ModuleLog(dir_.path() / "Brondel.ini", "DebugLocal").enabled());
}

}  // namespace
}  // namespace quaverly
