#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "common/Result.h"

namespace quaverly::cd {

class CCDExtract;
class SgIoSystem;

struct CdInitOptions {
  // The pass-through's system calls; nullptr uses the kernel's /dev/sr*.
  std::shared_ptr<SgIoSystem> sgio;
};

struct TocEntry {
  int32_t dwStartSector = 0;
  uint8_t btFlag = 0;
  uint8_t btTrackNumber = 0;
};

// The flat interface over the process-wide CD layer instance. Every call
// without an instance takes its documented no-instance result.

// Builds the instance over the drives of the machine and the virtual drive
// configured in `iniFile`; 0 when at least one drive was found, else 1 (and
// no instance).
int CR_Init(const std::filesystem::path& iniFile, const CdInitOptions& options = {});
// Destroys the instance (tests build and tear it down).
void CR_DeInit();
CCDExtract* CR_Instance();

// False when `index` names no drive; the active drive then stays.
bool CR_SetActiveDrive(int index);
int CR_GetActiveDrive();
int CR_GetDriveCount();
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
