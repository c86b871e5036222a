#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quaverly::cd {

// One detected drive: its address and its settings (defaults before any
// settings file is read).
struct DriveParams {
  std::string name = "DONTKNOW";  // drive model, or "(n)" for a further drive of the same model
  int32_t nNumReadSectors = 26;
  int32_t nNumOverlapSectors = 7;
  int32_t nNumCompareSectors = 1;
  int32_t nOffsetStart = 0;
  int32_t nOffsetEnd = 0;
  // The drive's read offset in stereo samples, the sign as drive offset
  // tables give it: +N reads N samples later to undo the drive's shift.
  int32_t nReadOffset = 0;
  int32_t nSpeed = 32;
  int32_t nSpinUpTime = 0;
  int32_t bJitterCorrection = 1;
  int32_t bSwapLefRightChannel = 0;
  int32_t DriveType = 0;
  int32_t ReadMethod = 0;
  int32_t SetSpeed = 1;
  int32_t Endian = 1;
  int32_t EnableMode = 0;
  int32_t nDensity = 0;
  int32_t bAtapi = 1;
  uint8_t target = 0;
  uint8_t adapter = 0;
  uint8_t LUN = 0;
  int32_t bAspiPosting = 0;
  int32_t nAspiRetries = 0;
  int32_t nAspiTimeOut = 3000;
  int32_t bEnableMultiRead = 0;
  int32_t bMultiReadFirstOnly = 0;
  int32_t nMultiReadCount = 0;
  int32_t bLockDuringRead = 1;
  int32_t nRippingMode = 0;
  int32_t nParanoiaMode = 0;
  std::string model;  // the INQUIRY vendor and product text
};

inline constexpr int kMaxTocEntries = 100;

// A drive's table of contents: 99 tracks and the lead-out at most.
struct DriveToc {
  int32_t count = 0;
  uint8_t flags[kMaxTocEntries] = {};
  uint8_t track[kMaxTocEntries] = {};
  int32_t start[kMaxTocEntries] = {};
};

// The drive records and their tables of contents, in detection order; the
// index in these arrays is the drive index used everywhere.
class CDriveList {
 public:
  explicit CDriveList(std::filesystem::path iniFile) : iniFile_(std::move(iniFile)) {}
  virtual ~CDriveList() = default;

  // Registers a drive with the defaults overlaid by section "CDROM_DEFAULTS".
  // A further drive of a model already listed is named "(1)", "(2)", ... so
  // that each one has a settings section of its own.
  void AddDriveEntry(const std::string& name, uint8_t adapter, uint8_t target, uint8_t lun);
  // Fixes the command set of the active drive by its DriveType.
  void ApplyDriveType();

  int DriveCount() const { return static_cast<int>(drives_.size()); }
  int ActiveDrive() const { return active_; }
  // False (and nothing changes) for an index outside the list.
  bool SetActive(int index);
  DriveParams& Active() { return drives_[static_cast<std::size_t>(active_)]; }
  DriveToc& ActiveToc() { return tocs_[static_cast<std::size_t>(active_)]; }
  DriveParams& Drive(int index) { return drives_[static_cast<std::size_t>(index)]; }
  const std::filesystem::path& iniFile() const { return iniFile_; }
  void SetIniFile(std::filesystem::path iniFile) { iniFile_ = std::move(iniFile); }

 private:
  std::filesystem::path iniFile_;
  std::vector<DriveParams> drives_;
  std::vector<DriveToc> tocs_;
  int active_ = 0;
};

}  // namespace quaverly::cd
