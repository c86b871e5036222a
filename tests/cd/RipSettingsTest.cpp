/*
 * Checks how rip settings are derived from paths, drive names and ini text. The first tests cover
 * the small steps, namely the program folder, the section name and the reading of one drive
 * section; the later ones load a whole RipConfig from files in a temporary folder. Keys that are
 * missing from the ini keep their defaults, and several path settings fall back to the folders
 * given by AppPaths.
 */
#include <gtest/gtest.h>

#include "cd/RipSettings.h"
#include "common/AppPaths.h"
#include "common/PrivateProfile.h"
#include "support/TempDir.h"

namespace quaverly::cd {
namespace {

namespace fs = std::filesystem;

// Only a last folder spelled exactly DEBUG or RELEASE is removed, with or without a trailing
// slash. The match is case-sensitive, so Release stays.
TEST(RipSettingsTest, ProgramFolderDropsABuildConfigurationFolder) {
  const struct {
    const char* dir;
    const char* want;
  } cases[] = {{"/opt/q/DEBUG", "/opt/q"}, {"/opt/q/RELEASE", "/opt/q"}, {"/opt/q/Release", "/opt/q/Release"},
               {"/opt/q/bin", "/opt/q/bin"}, {"/opt/q/DEBUG/", "/opt/q"}};
  for (const auto& c : cases) EXPECT_EQ(RipProgramFolder(c.dir), fs::path(c.want)) << c.dir;
}

// Each space becomes one underscore, including the padding at the end, so two trailing spaces give
// two underscores. The hyphen is kept.
TEST(RipSettingsTest, DriveSectionIsTheNameWithUnderscores) {
  EXPECT_EQ(DriveSectionName("ONDREL  VIRTUAL CD-ROM  "), "ONDREL__VIRTUAL_CD-ROM__");
}

TEST(RipSettingsTest, DriveSectionOverlaysOnlyTheKeysItSets) {
  const auto profile = PrivateProfile::FromText(
      "[Drive]\nnSpeed=12\nnOffsetStart=-30\nnNumReadSectors=\nDriveType=7x\nbAtapi=abc\n");
  DriveParams d;
  // Set before the section is read, so the check below can tell a kept value from a default.
  d.nNumReadSectors = 20;
  ReadDriveSection(profile, "Drive", d);
  EXPECT_EQ(d.nSpeed, 12);
  EXPECT_EQ(d.nOffsetStart, -30);
  EXPECT_EQ(d.nNumReadSectors, 20);  // empty value keeps the current one
  EXPECT_EQ(d.DriveType, 7);         // digits up to the first other character
  // Text that does not start with a digit gives 0 here.
  EXPECT_EQ(d.bAtapi, 0);
  EXPECT_EQ(d.nNumOverlapSectors, 7);
  EXPECT_EQ(d.nAspiTimeOut, 3000);
}

TEST(RipSettingsTest, GeneralRecordReadsKeysOverItsDefaults) {
  test::TempDir dir;
  const fs::path ini = dir.path() / "Brondel.ini";
  test::WriteTextFile(ini, "[General]\nNormLowLevel=80\nID3Comment=ripped\nMP3OutputDir=\nCnvOutputDir=/out/\n"
                           "FileFormatString=%2\\%4\n");
  // The program folder ends in RELEASE, which is why programFolder is expected to be its parent.
  const AppPaths paths = AppPaths::UnderRoot(dir.path(), dir.path() / "RELEASE");
  RipConfig config;
  config.Load(ini, paths);
  EXPECT_EQ(config.NormLowLevel, 80);
  EXPECT_EQ(config.NormHighLevel, 98);
  EXPECT_EQ(config.ID3Comment, "ripped");
  EXPECT_EQ(config.ID3Version, 2);
  EXPECT_EQ(config.SplitTrackChar, '/');
  EXPECT_EQ(config.FNBufferSize, 64000);
  EXPECT_EQ(config.RILC, "5F 5F 5F 5F 5F 5F 5F 5F 5F 20");
  EXPECT_EQ(config.FileFormatString, "%2\\%4");
  EXPECT_EQ(config.PlsFileFormatString, "");  // playlists beside the tracks
  // An empty value counts as not set and falls back to the music folder. Folder settings end in a
  // slash; one that already has it, like /out/ below, does not get a second.
  EXPECT_EQ(config.MP3OutputDir, paths.musicDir.string() + "/");
  EXPECT_EQ(config.CnvOutputDir, "/out/");
  EXPECT_EQ(config.TempDir, paths.tempDir.string() + "/");
  EXPECT_EQ(config.programFolder, dir.path());
}

// The user's file comes first, then the shipped one, then an empty template. The third row matters
// most: a user file that exists but lacks the key must not hide the shipped template.
TEST(RipSettingsTest, APlaylistTemplateSetInEitherBrondelIniWins) {
  const struct {
    const char* user;     // the user's Brondel.ini, nullptr: none
    const char* shipped;  // the program folder's
    const char* expected;
  } cases[] = {
      {"[General]\nEncoderType=1\n", "[General]\nEncoderType=2\n", ""},
      {nullptr, "[General]\nPlsFileFormatString=%1\\lists\n", "%1\\lists"},
      {"[General]\nEncoderType=1\n", "[General]\nPlsFileFormatString=%1\\lists\n", "%1\\lists"},
      {"[General]\nPlsFileFormatString=%2\\mine\n", "[General]\nPlsFileFormatString=%1\\lists\n", "%2\\mine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    test::TempDir dir;
    const AppPaths paths = AppPaths::UnderRoot(dir.path(), dir.path() / "program");
    // Both folders have to exist before the ini files are written into them.
    fs::create_directories(paths.configDir);
    fs::create_directories(paths.programDir);
    test::WriteTextFile(paths.programDir / "Brondel.ini", c.shipped);
    if (c.user) test::WriteTextFile(paths.configDir / "Brondel.ini", c.user);
    RipConfig config;
    config.Load(paths.BrondelIni(), paths);
    EXPECT_EQ(config.PlsFileFormatString, c.expected);
  }
}

}  // namespace
}  // namespace quaverly::cd
