#include <gtest/gtest.h>

#include <fstream>

#include "app/ConverterApp.h"
#include "cd/CdFixture.h"
#include "cd/CdLayer.h"
#include "support/Process.h"
#include "support/WavFixture.h"
#include "tags/MediaFileInfo.h"

namespace quaverly::test {
namespace {

namespace fs = std::filesystem;

class ConverterAppTest : public ::testing::Test {
 protected:
  AppPaths Paths() const { return AppPaths::UnderRoot(dir_.path(), dir_.path() / "program"); }
  // The user's Brondel.ini, which the application reads.
  fs::path Brondel(const std::string& text) const {
    const fs::path ini = Paths().configDir / "Brondel.ini";
    fs::create_directories(ini.parent_path());
    WriteTextFile(ini, text);
    return ini;
  }

  TempDir dir_;
};

// The application's CD layer is the one the CR_ functions reach, for as long
// as the application lives.
TEST_F(ConverterAppTest, EachAppInTurnOwnsAWorkingCdLayer) {
  mkdisc::DiscLayout layout;
  layout.trackSectors = {300, 200};
  cd::test::MakeDisc(dir_, layout);
  const fs::path ini = Brondel("[VirtualDrive]\nImage=" + (dir_ / "disc.cue") + "\n[CD-ROM]\nnTransportLayer=1\n");

  for (int round = 0; round < 2; ++round) {
    CConverterApp app(Paths(), {});
    EXPECT_EQ(cd::CR_Instance(), nullptr) << round;
    ASSERT_EQ(cd::CR_Init(app.paths().BrondelIni(), {std::make_shared<cd::test::FakeSgIo>()}), 0) << round;
    EXPECT_EQ(cd::CR_Instance(), app.cdLayer().instance());
    EXPECT_EQ(cd::CR_GetDriveCount(), 1);
    EXPECT_EQ(cd::CR_GetTransport(), 1);
    ASSERT_TRUE(cd::CR_ReadToc().ok()) << round;
    EXPECT_EQ(cd::CR_GetNumTocEntries(), 2);
    EXPECT_EQ(cd::CR_GetTocEntry(1).dwStartSector, 300);
  }
  // Gone with its owner: every call takes its no-instance path.
  EXPECT_EQ(cd::CR_Instance(), nullptr);
  EXPECT_EQ(cd::CR_GetTransport(), 0);
  EXPECT_EQ(cd::CR_TestUnitReady(), 1);
  EXPECT_EQ(cd::CR_Init(ini, {std::make_shared<cd::test::FakeSgIo>()}), 1);
}

// The debug log's switch is "DebugCDRip" as the application read it at
// start; a later CD layer initialisation over a file saying otherwise
// leaves it alone.
TEST_F(ConverterAppTest, DebugSwitchReadAtStartSurvivesCrInit) {
  mkdisc::DiscLayout layout;
  layout.trackSectors = {150};
  cd::test::MakeDisc(dir_, layout);
  // The log is written into the current folder.
  struct InFolder {
    explicit InFolder(const fs::path& dir) { fs::current_path(dir); }
    ~InFolder() { fs::current_path(saved); }
    fs::path saved = fs::current_path();
  } inFolder(dir_.path());
  SetDebugLogEnabled(true);
  for (const bool atStart : {true, false}) {
    Brondel(std::string("[Debug]\nDebugCDRip=") + (atStart ? "1" : "0") + "\n");
    const fs::path other = dir_.path() / "Other.ini";
    WriteTextFile(other, std::string("[VirtualDrive]\nImage=disc.cue\n[Debug]\nDebugCDRip=") + (atStart ? "0" : "1") +
                             "\n");
    fs::remove(dir_.path() / "CDRipDllLog.txt");
    {
      CConverterApp app(Paths(), {});
      EXPECT_EQ(DebugLogEnabled(), atStart);
      ASSERT_EQ(cd::CR_Init(other, {std::make_shared<cd::test::FakeSgIo>()}), 0);
      EXPECT_EQ(DebugLogEnabled(), atStart);
      EXPECT_EQ(fs::exists(dir_.path() / "CDRipDllLog.txt"), atStart);
    }
    EXPECT_TRUE(DebugLogEnabled()) << "the value from before the application is back";
  }
}

// An ID3v1 title written by a Chinese Windows tool (GBK bytes).
std::string Mp3WithGbkTitle(const TempDir& dir) {
  const std::string wav = dir / "tone.wav", mp3 = dir / "tone.mp3";
  WriteWav(wav, 44100, 2, MakeTone(44100, 2, 4410));
  EXPECT_EQ(RunProgram({"lame", "--quiet", wav, mp3}).exitCode, 0);
  std::string tag = "TAG\xD6\xD0\xCE\xC4\xB1\xEA\xCC\xE2";  // "中文标题"
  tag.resize(127, '\0');
  tag += '\xFF';  // no genre
  std::ofstream(mp3, std::ios::binary | std::ios::app) << tag;
  return mp3;
}

TEST_F(ConverterAppTest, CodePageSettingReachesTheTagReader) {
  const std::string mp3 = Mp3WithGbkTitle(dir_);
  struct Case {
    const char* setting;
    const char* title;
  };
  const Case cases[] = {
      {"[General]\nLegacyCodePage=GB18030\n", "中文标题"},
      // The test's locale is C.UTF-8: no setting reads the bytes as Latin-1.
      {"", "\u00D6\u00D0\u00CE\u00C4\u00B1\u00EA\u00CC\u00E2"},
      {"[General]\nLegacyCodePage=NO-SUCH-PAGE\n", "\u00D6\u00D0\u00CE\u00C4\u00B1\u00EA\u00CC\u00E2"},
  };
  for (const Case& c : cases) {
    Brondel(c.setting);
    const CConverterApp app(Paths(), {});
    MediaFileInfo info{};
    ReadMediaFileInfo(mp3, info);
    EXPECT_STREQ(info.title, c.title) << c.setting;
  }
}

}  // namespace
}  // namespace quaverly::test
