#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "common/Result.h"

namespace quaverly::cd {

class CAspiCD;
class SgIoSystem;
class TrackExtraction;

struct CdInitOptions {
  // The pass-through's system calls; nullptr uses the kernel's /dev/sr*.
  std::shared_ptr<SgIoSystem> sgio;
};

struct TocEntry {
  int32_t dwStartSector = 0;
  uint8_t btFlag = 0;
  uint8_t btTrackNumber = 0;
};

// The owner of the CD layer's one instance: the drives and their transport
// (built by Init, gone with DeInit or the owner) and the transport-layer
// value. The application object holds one; tests build their own. While it
// lives it is the layer the CR_ functions act on (the newest one when
// several live).
class CdLayer {
 public:
  CdLayer();
  ~CdLayer();
  CdLayer(const CdLayer&) = delete;
  CdLayer& operator=(const CdLayer&) = delete;

  // As CR_Init and CR_DeInit, on this layer.
  int Init(const std::filesystem::path& iniFile, const CdInitOptions& options = {});
  void DeInit();
  // As CR_LoadSettings and CR_SaveSettings: 0, or 1 without an instance.
  int LoadSettings();
  int SaveSettings() const;
  CAspiCD* instance() const { return instance_.get(); }
  int transportLayer() const { return transportLayer_; }
  // Why the virtual drive of the settings is not among the drives (its
  // image's file, line and reason); empty when it is or none is configured.
  const std::string& driveProblem() const { return driveProblem_; }
  // The extraction the flat CR_ ripper functions run.
  std::unique_ptr<TrackExtraction>& flatExtraction() { return flatExtraction_; }

  // The layer the CR_ functions and cd::Drive act on: the newest living one.
  static CdLayer* Installed();

 private:
  std::unique_ptr<CAspiCD> instance_;
  // After the instance: it goes first, while the drive is still there.
  std::unique_ptr<TrackExtraction> flatExtraction_;
  int transportLayer_ = 0;
  std::string driveProblem_;
};

// The flat interface over the instance of the installed CdLayer. Every call
// without an instance (no layer, or no successful CR_Init) takes its
// documented no-instance result.

// Builds the instance over the drives of the machine and the virtual drive
// configured in `iniFile`; 0 when at least one drive was found, else 1 (and
// no instance; also 1 when no CdLayer lives). The debug log's switch is
// the application's: it is not read here.
int CR_Init(const std::filesystem::path& iniFile, const CdInitOptions& options = {});
// Destroys the instance; its CdLayer stays installed.
void CR_DeInit();
CAspiCD* CR_Instance();

// False when `index` names no drive; the active drive then stays.
bool CR_SetActiveDrive(int index);
int CR_GetActiveDrive();
int CR_GetDriveCount();
// CdLayer::driveProblem of the installed layer, kept after a failed CR_Init.
std::string CR_GetDriveProblem();
// The drive's settings-section name, and its device ("/dev/sr0", "virtual").
std::string CR_GetDriveName(int index);
std::string CR_GetDriveDevice(int index);
int CR_TestUnitReady();
void CR_LockCD(bool lock);
int CR_GetTransport();

// Reads the active drive's table of contents; an error (and no entries)
// when there is no drive, the command fails or the answer is unusable.
Result CR_ReadToc();
int CR_GetNumTocEntries();
TocEntry CR_GetTocEntry(int index);

int CR_LoadSettings();
int CR_SaveSettings();

}  // namespace quaverly::cd
