#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "cd/DriveList.h"

namespace quaverly {
class PrivateProfile;
struct AppPaths;
}

namespace quaverly::cd {

inline constexpr const char* kDefaultsSection = "CDROM_DEFAULTS";
inline constexpr const char* kCdRomSection = "CD-ROM";

// A drive's settings section: its name with every blank replaced by '_'.
std::string DriveSectionName(const std::string& driveName);

// Reads the drive keys of `section` over `drive`; absent or empty keys keep
// the current values.
void ReadDriveSection(const PrivateProfile& profile, const std::string& section, DriveParams& drive);

// A drive's settings as the CD layer takes them: the built-in defaults,
// then section "CDROM_DEFAULTS", then the drive's own section.
DriveParams ReadDriveSettings(const PrivateProfile& profile, const std::string& driveName);

// Points the CD layer at `iniFile` (the user's copy may have been made
// since the layer started) and reads its drive settings again, so that a
// saved change takes effect at once. CR_LoadSettings's result.
int ReloadCdSettings(const std::filesystem::path& iniFile);

// Calls `visit(key, value)` for every drive key, as the settings store them.
template <typename Visit>
void ForEachDriveKey(const DriveParams& drive, Visit visit);

// The folder of the executable without a last component "DEBUG" or
// "RELEASE" (compared case-sensitively), where the build trees put it.
std::filesystem::path RipProgramFolder(const std::filesystem::path& executableDir);

// The ripper's general configuration: section "General" of the settings file.
struct RipConfig {
  int32_t bNormTrackalization = 0;
  int32_t ReplayGain = 0;  // FLAC and Opus rips are tagged with track and album gain
  int32_t OutputRiffWavaFile = 0;
  int32_t WinEncoder = 1;
  int32_t FNBufferSize = 64000;
  std::string MP3OutputDir;
  std::string CnvOutputDir;
  std::string MP3InputDir;
  std::string PlayDir;
  std::string WAVInputDir;
  int32_t DeleteWAVAfterConversion = 0;
  int32_t M3UPlayList = 0;
  int32_t PLSPlayList = 0;
  int32_t SplitTrackName = 0;
  int32_t SplitTrackChar = '/';
  int32_t EjectWhenFinished = 0;
  int32_t SelectAllCDTracks = 1;
  int32_t ThreadPriority = 0;
  std::string TempDir;
  int32_t PCopyEncType = 0;
  int32_t NormLowLevel = 90;
  int32_t NormHighLevel = 98;
  int32_t LNormFactor = 90;
  int32_t HNormFactor = 98;
  int32_t EncoderType = 0;
  std::string ExtEncPath;
  std::string ExtEncOpts;
  int32_t ID3Version = 2;
  std::string ID3EncodedBy;
  std::string ID3Comment;
  std::string RILC = "5F 5F 5F 5F 5F 5F 5F 5F 5F 20";
  int32_t OverwriteExisting = 0;
  int32_t FileOpenRecursive = 0;
  int32_t DumpToc = 0;
  std::string FileFormatString = "%1\\%2\\%7-%4";
  // Empty while the key is set in neither Brondel.ini: the playlists then
  // go beside the tracks they list, wherever FileFormatString puts them.
  std::string PlsFileFormatString;
  int32_t TestAndCopy = 0;          // each track read twice, the passes compared
  int32_t TestAndCopyRetries = 5;   // further reads when the passes differ
  std::string LogFileFormatString = "%A - %2";  // the rip log and other files beside the tracks
  int32_t WriteCueSheet = 1;  // a CUE sheet beside the tracks of a rip

  std::filesystem::path programFolder;  // RipProgramFolder of the executable's folder

  // Reads every key over the defaults, then gives each empty folder the
  // user's music folder and an empty TempDir the temporary folder. A
  // playlist template missing from `iniFile` is looked for in the program
  // folder's Brondel.ini as well.
  void Load(const std::filesystem::path& iniFile, const AppPaths& paths);
};

// ---- implementation of the template ----

#define QV_DRIVE_KEYS(X)                                                                                        \
  X(nOffsetStart) X(nOffsetEnd) X(nReadOffset) X(nSpeed) X(nSpinUpTime) X(bJitterCorrection)                    \
  X(bSwapLefRightChannel) X(nNumOverlapSectors) X(nNumReadSectors) X(nNumCompareSectors) X(nAspiTimeOut)        \
  X(nAspiRetries) X(bEnableMultiRead) X(bMultiReadFirstOnly) X(nMultiReadCount) X(bLockDuringRead) X(DriveType) \
  X(ReadMethod) X(SetSpeed) X(EnableMode) X(nDensity) X(Endian) X(bAtapi) X(bAspiPosting) X(nRippingMode)       \
  X(nParanoiaMode)

template <typename Visit>
void ForEachDriveKey(const DriveParams& drive, Visit visit) {
#define QV_VISIT_KEY(field) visit(#field, drive.field);
  QV_DRIVE_KEYS(QV_VISIT_KEY)
#undef QV_VISIT_KEY
}

}  // namespace quaverly::cd
