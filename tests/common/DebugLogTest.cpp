/*
 * Checks the lines the debug log puts into CDRipDllLog.txt in the current folder, and the switches
 * that silence it: one for the whole process and one in each ModuleLog. The fixture changes the
 * current folder and the process-wide switch, so TearDown has to put both back for the tests that
 * follow.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "common/DebugLog.h"
#include "support/TempDir.h"

namespace quaverly {
namespace {

bool AllDigits(const std::string& s) {
  // A minus sign is accepted with the digits, so a tick field of -12 passes; an empty field fails.
  return !s.empty() && s.find_first_not_of("0123456789-") == std::string::npos;
}

// Runs the log in a temporary current folder, where it writes CDRipDllLog.txt.
class DebugLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    SetDebugLogEnabled(true);
  }
  void TearDown() override {
    // This runs before dir_ is destroyed, so the process has left the temporary folder by the time
    // it is removed.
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
  char pidText[16];
  // %04X pads but never cuts: process 70000 prints as 11170, five digits. The offsets below
  // therefore use pid.size() instead of 4.
  std::snprintf(pidText, sizeof pidText, "%04X", static_cast<unsigned>(getpid()));
  const std::string pid = pidText;
  const std::string text = Log();
  const auto nl = text.find('\n');
  ASSERT_NE(nl, std::string::npos);
  const std::string first = text.substr(0, nl), second = text.substr(nl + 1);
  // "PPPP-HHMMSS (ticks): " then the location "!!%11s %4d: ".
  EXPECT_EQ(first.substr(0, pid.size() + 1), pid + "-") << first;
  // After the id and its dash come six digits of time, so " (" stands at pid.size() + 7 and the
  // ticks begin at pid.size() + 9.
  EXPECT_TRUE(AllDigits(first.substr(pid.size() + 1, 6))) << first;
  EXPECT_EQ(first.substr(pid.size() + 7, 2), " (") << first;
  const std::size_t close = first.find("): ");
  ASSERT_NE(close, std::string::npos);
  EXPECT_TRUE(AllDigits(first.substr(pid.size() + 9, close - pid.size() - 9))) << first;
  const std::string location = first.substr(close + 3);
  // The file name has 16 characters, more than the 11 of the field, and is printed whole; with
  // "!!" that makes 18.
  EXPECT_EQ(location.substr(0, 18), "!!DebugLogTest.cpp") << location;
  EXPECT_EQ(location.substr(location.size() - 2), ": ");
  EXPECT_EQ(second.substr(second.find("): ") + 3), "opened track01.wav\n");
}

TEST_F(DebugLogTest, LocationPadsNameAndLine) {
  ModuleLog(true).Location("/src/cd/a.cpp", 7);
  const std::string text = Log();
  // "a.cpp" has five characters and gets six blanks in front; the 7 gets three.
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
  // A key that is absent from [Debug] counts as switched off.
  EXPECT_FALSE(ModuleLog(dir_.path() / "Brondel.ini", "DebugLocal").enabled());
}

}  // namespace
}  // namespace quaverly
