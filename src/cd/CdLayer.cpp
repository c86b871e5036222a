#include "cd/CdLayer.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "cd/CDExtract.h"
#include "cd/RipSettings.h"
#include "cd/SgAspiEmulation.h"
#include "cd/TocAnswer.h"
#include "common/DebugLog.h"
#include "common/PrivateProfile.h"
#include "virtual_drive/VirtualDrive.h"

namespace quaverly::cd {
namespace {

// The layer is one instance per process, as the rest of the program expects.
std::unique_ptr<CCDExtract> gInstance;
int gTransportLayer = 0;

// The drive slots: the kernel's devices, then the virtual drive.
std::unique_ptr<IAspiTransport> InitAspiDLL(const std::filesystem::path& iniFile, const CdInitOptions& options) {
  std::shared_ptr<SgIoSystem> sgio = options.sgio ? options.sgio : LinuxSgIoSystem();
  std::vector<std::unique_ptr<DriveChannel>> channels;
  for (const std::string& path : sgio->DevicePaths()) channels.push_back(std::make_unique<SgDriveChannel>(sgio, path));
  const PrivateProfile profile = PrivateProfile::Load(iniFile);
  if (auto config = vdrive::VirtualDriveConfig::FromProfile(profile, iniFile.parent_path())) {
    std::string error;
    if (std::shared_ptr<vdrive::VirtualDrive> drive = vdrive::VirtualDrive::Create(*config, error))
      channels.push_back(std::make_unique<VirtualDriveChannel>(std::move(drive)));
    else
      DebugLogf("Virtual drive not available: %s", error.c_str());
  }
  auto emulation = std::make_unique<SgAspiEmulation>(std::move(channels));
  if (emulation->ProbeCount() == 0) return nullptr;
  DebugLogWrite("bUseNtScsi is set to TRUE");
  DebugLogWrite("Leaving InitAspiDLL");
  return emulation;
}

}  // namespace

CCDExtract* CR_Instance() { return gInstance.get(); }

int CR_Init(const std::filesystem::path& iniFile, const CdInitOptions& options) {
  SetDebugLogEnabled(ReadProfileInt(iniFile, "Debug", "DebugCDRip", 0) != 0);
  DebugLogf("Entering CR_Init, ini file name = %s", iniFile.c_str());
  DebugLogWrite("Entering CheckAspi");
  DebugLogWrite("Leaving CheckAspi");
  DebugLogWrite("Create new CCDExtract");
  gInstance = std::make_unique<CCDExtract>(iniFile, InitAspiDLL(iniFile, options));
  if (gInstance->TransportReady()) {
    const Result scan = gInstance->ScanForDrives();
    if (!scan) DebugLogf("CR_Init: %s", scan.text().c_str());
    if (scan && gInstance->DriveCount() > 0) {
      CR_SetActiveDrive(0);
      CR_LoadSettings();
      CR_SaveSettings();
      DebugLogWrite("CR_Init, OK");
      return 0;
    }
  }
  gInstance.reset();
  return 1;
}

void CR_DeInit() { gInstance.reset(); }

bool CR_SetActiveDrive(int index) {
  DebugLogWrite("CR_SetActiveDrive");
  return gInstance && gInstance->SetActive(index);
}

int CR_GetActiveDrive() { return gInstance ? gInstance->ActiveDrive() : 0; }

int CR_GetDriveCount() { return gInstance ? gInstance->DriveCount() : 1; }

std::string CR_GetDriveName(int index) {
  if (!gInstance || index < 0 || index >= gInstance->DriveCount()) return {};
  return gInstance->Drive(index).name;
}

std::string CR_GetDriveDevice(int index) {
  if (!gInstance || index < 0 || index >= gInstance->DriveCount()) return {};
  const DriveParams& d = gInstance->Drive(index);
  const auto* emulation = dynamic_cast<const SgAspiEmulation*>(gInstance->transport());
  return emulation ? emulation->DeviceAt(d.adapter, d.target, d.LUN) : std::string();
}

int CR_TestUnitReady() { return gInstance ? gInstance->TestUnitReady() : 1; }

void CR_LockCD(bool lock) {
  DebugLogWrite("CR_LockCD");
  if (gInstance) gInstance->PreventMediaRemoval(lock);
}

int CR_GetTransport() { return gTransportLayer; }

Result CR_ReadToc() {
  DebugLogWrite("CR_ReadToc");
  if (!gInstance) return Result::Error("no CD drive");
  DriveToc& toc = gInstance->ActiveToc();
  toc = DriveToc{};  // a failure leaves no entries
  std::vector<uint8_t> answer(kTocAnswerBytes);
  if (Result read = gInstance->ReadToc(answer); !read) return read;
  ResultOf<DriveToc> parsed = ParseTocAnswer(answer);
  if (!parsed) return parsed.status();
  toc = *parsed;
  return Result::Ok();
}

int CR_GetNumTocEntries() {
  DebugLogWrite("CR_GetNumTocEntries");
  return gInstance ? gInstance->ActiveToc().count - 1 : 0;
}

TocEntry CR_GetTocEntry(int index) {
  DebugLogWrite("CR_GetTocEntry");
  if (!gInstance || index < 0 || index >= kMaxTocEntries) return {};
  const DriveToc& toc = gInstance->ActiveToc();
  return {toc.start[index], toc.flags[index], toc.track[index]};
}

int CR_LoadSettings() {
  DebugLogWrite("CR_LoadSettings");
  if (!gInstance) return 1;
  const PrivateProfile profile = PrivateProfile::Load(gInstance->iniFile());
  for (int i = 0; i < gInstance->DriveCount(); ++i) {
    DriveParams& d = gInstance->Drive(i);
    ReadDriveSection(profile, DriveSectionName(d.name), d);
  }
  // An out-of-range index would address no drive: clamp it.
  const int active = profile.GetInt(kCdRomSection, "nActive", gInstance->ActiveDrive());
  gInstance->SetActive(std::clamp(active, 0, gInstance->DriveCount() - 1));
  gTransportLayer = profile.GetInt(kCdRomSection, "nTransportLayer", gTransportLayer);
  gInstance->ApplyDriveType();
  return 0;
}

int CR_SaveSettings() {
  DebugLogWrite("CR_SaveSettings");
  if (!gInstance) return 1;
  // The drive settings are only ever read: the values are formatted as the
  // file would hold them, and the file stays as it is.
  for (int i = 0; i < gInstance->DriveCount(); ++i) {
    ForEachDriveKey(gInstance->Drive(i), [](const char*, int32_t value) {
      char text[16];
      std::snprintf(text, sizeof text, "%d", value);
    });
  }
  return 0;
}

}  // namespace quaverly::cd
