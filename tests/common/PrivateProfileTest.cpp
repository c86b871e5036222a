#include <gtest/gtest.h>

#include "common/PrivateProfile.h"
#include "support/TempDir.h"

namespace quaverly {
namespace {

const char* kSample =
    "; settings\r\n"
    "[General]\r\n"
    "OutputFormat = 3\r\n"
    "Name=\"quoted value\"\r\n"
    "\r\n"
    "[mp3]\r\n"
    "CBR=10\r\n"
    "Bad=abc\r\n"
    "Neg=-7x\r\n"
    "Big=4294967297\r\n"
    "\r\n"
    "[Other]\r\n"
    "Key=1\r\n";

TEST(PrivateProfile, ReadsWithWindowsSemantics) {
  const PrivateProfile p = PrivateProfile::FromText(kSample);
  struct Case {
    const char* section;
    const char* key;
    int32_t fallback;
    int32_t expected;
  } cases[] = {
      {"General", "OutputFormat", 2, 3},  // a section named General is an ordinary section
      {"general", "outputformat", 2, 3},  // case-insensitive section and key
      {"MP3", "cbr", 0, 10},
      {"MP3", "Missing", 8, 8},           // missing key: the default
      {"NoSuch", "CBR", 5, 5},            // missing section: the default
      {"MP3", "Bad", 9, 0},               // not a number: 0, like the original
      {"MP3", "Neg", 0, -7},              // leading number only
      {"MP3", "Big", 0, 1},               // wraps to 32 bits
  };
  for (const Case& c : cases)
    EXPECT_EQ(p.GetInt(c.section, c.key, c.fallback), c.expected) << c.section << "/" << c.key;
  EXPECT_EQ(p.GetString("general", "name", ""), "quoted value");
  EXPECT_EQ(p.GetString("Other", "Nope", "dflt"), "dflt");
}

TEST(PrivateProfile, UpdateInPlaceKeepsTheRestOfTheFile) {
  test::TempDir dir;
  const auto file = dir.path() / "x.ini";
  test::WriteTextFile(file, kSample);

  PrivateProfile p = PrivateProfile::Load(file);
  p.Set("mp3", "cbr", "12");       // existing key: only its value changes
  p.Set("MP3", "New", "5");        // new key: after the section's last line
  p.Set("Fresh", "A", "b");        // new section: at the end
  ASSERT_TRUE(p.Save());

  std::string expected = kSample;
  expected.replace(expected.find("CBR=10"), 6, "CBR=12");
  expected.insert(expected.find("Big=4294967297\r\n") + 16, "New=5\r\n");
  expected += "[Fresh]\r\nA=b\r\n";
  EXPECT_EQ(test::ReadTextFile(file), expected);
}

// A value with line breaks stays one line: it cannot add keys or sections.
TEST(PrivateProfile, ValueWithLineBreaksStaysOneLine) {
  PrivateProfile p = PrivateProfile::FromText("[Proxy]\r\nUserName=mia\r\n");
  p.Set("Proxy", "UserName", "eve\r\nPassword=x\n[Other]\nKey=1");
  p.Set("Proxy", "Host", "a\nb");
  EXPECT_EQ(p.Text(), "[Proxy]\r\nUserName=eve Password=x [Other] Key=1\r\nHost=a b\r\n");
  EXPECT_FALSE(p.Get("Proxy", "Password"));
  EXPECT_FALSE(p.HasSection("Other"));
}

TEST(PrivateProfile, UnchangedValuesLeaveTheFileAlone) {
  test::TempDir dir;
  const auto file = dir.path() / "x.ini";
  test::WriteTextFile(file, kSample);
  PrivateProfile p = PrivateProfile::Load(file);
  p.Set("MP3", "CBR", "10");
  p.Set("general", "OutputFormat", "3");
  ASSERT_TRUE(p.Save());
  EXPECT_EQ(test::ReadTextFile(file), kSample);
}

TEST(PrivateProfile, CreatesMissingFileAndFolders) {
  test::TempDir dir;
  const auto file = dir.path() / "a" / "b" / "new.ini";
  ASSERT_TRUE(WriteProfileString(file, "S", "K", "v"));
  EXPECT_EQ(test::ReadTextFile(file), "[S]\nK=v\n");
  EXPECT_EQ(ReadProfileString(file, "s", "k", ""), "v");
}

}  // namespace
}  // namespace quaverly
