/*
 * Builds the drive layer and offers it to the rest of the program through free functions that take
 * no handle. A CdLayer registers itself when constructed; the CR_ functions look up the current
 * one and forward to it or to its CAspiCD, with a fixed fallback answer when there is none. A
 * layer must therefore exist before CR_Init, which collects the drives, scans them and loads their
 * settings. CR_ReadToc fills the active drive's table, which the TOC getters then read without
 * touching the disc.
 */
#include "cd/CdLayer.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "cd/AspiCD.h"
#include "cd/RipSettings.h"
#include "cd/SgAspiEmulation.h"
#include "cd/TocAnswer.h"
#include "cd/TrackExtraction.h"
#include "common/DebugLog.h"
#include "common/InstalledObjects.h"
#include "common/PrivateProfile.h"
#include "virtual_drive/VirtualDrive.h"

namespace quaverly::cd {
namespace {

// The living layers. Process-wide because the CR_ functions take no
// handle; the layers themselves belong to their owners.
constinit InstalledObjects<CdLayer> gLayers;


// The drive slots: the kernel's devices, then the virtual drive.
// `problem` tells why a configured virtual drive is missing.
std::unique_ptr<IAspiTransport> InitAspiDLL(const std::filesystem::path& iniFile, const CdInitOptions& options,
                                            std::string& problem) {
  std::shared_ptr<SgIoSystem> sgio = options.sgio ? options.sgio : LinuxSgIoSystem();
  std::vector<std::unique_ptr<DriveChannel>> channels;
  for (const std::string& path : sgio->DevicePaths()) channels.push_back(std::make_unique<SgDriveChannel>(sgio, path));
  const PrivateProfile profile = PrivateProfile::Load(iniFile);
  if (auto config = vdrive::VirtualDriveConfig::FromProfile(profile, iniFile.parent_path())) {
    std::string error;
    // A virtual drive that can't be created does not stop the start: its error goes to `problem`
    // and the kernel's devices are still used.
    if (std::shared_ptr<vdrive::VirtualDrive> drive = vdrive::VirtualDrive::Create(*config, error))
      channels.push_back(std::make_unique<VirtualDriveChannel>(std::move(drive)));
    else
      problem = error;
    if (!problem.empty()) DebugLogf("Virtual drive not available: %s", problem.c_str());
  }
  auto emulation = std::make_unique<SgAspiEmulation>(std::move(channels));
  if (emulation->ProbeCount() == 0) return nullptr;
  DebugLogWrite("Using the SG_IO pass-through");
  DebugLogWrite("Leaving InitAspiDLL");
  return emulation;
}

}  // namespace

CdLayer::CdLayer() { gLayers.Add(this); }

CdLayer::~CdLayer() {
  // Runs while the layer is still registered, so CR_ calls made during the teardown still find it.
  DeInit();
  gLayers.Remove(this);
}

CdLayer* CdLayer::Installed() { return gLayers.Current(); }

int CdLayer::Init(const std::filesystem::path& iniFile, const CdInitOptions& options) {
  DebugLogf("Entering CR_Init, ini file name = %s", iniFile.c_str());
  DebugLogWrite("Create new CAspiCD");
  // The old instance and its transport are destroyed before the devices are opened again.
  DeInit();
  driveProblem_.clear();
  instance_ = std::make_unique<CAspiCD>(iniFile, InitAspiDLL(iniFile, options, driveProblem_));
  if (instance_->TransportReady()) {
    const Result scan = instance_->ScanForDrives();
    if (!scan) DebugLogf("CR_Init: %s", scan.text().c_str());
    if (scan && instance_->DriveCount() > 0) {
      DebugLogWrite("CR_SetActiveDrive");
      // Gives LoadSettings its default: without an "nActive" key the first drive stays active.
      instance_->SetActive(0);
      DebugLogWrite("CR_LoadSettings");
      LoadSettings();
      DebugLogWrite("CR_SaveSettings");
      SaveSettings();
      DebugLogWrite("CR_Init, OK");
      return 0;
    }
  }
  // A failed scan or an empty drive list leaves no instance, so the CR_ functions give their
  // fallback answers. `driveProblem_` keeps its text for CR_GetDriveProblem.
  instance_.reset();
  return 1;
}

void CdLayer::DeInit() {
  // The extraction goes first so that it never outlives the instance. Both resets do nothing on an
  // empty pointer, so repeated calls are fine.
  flatExtraction_.reset();
  instance_.reset();
}

int CdLayer::LoadSettings() {
  if (!instance_) return 1;
  CAspiCD& x = *instance_;
  const PrivateProfile profile = PrivateProfile::Load(x.iniFile());
  for (int i = 0; i < x.DriveCount(); ++i) {
    DriveParams& d = x.Drive(i);
    // The section depends on the drive's name alone, so two drives of the same name share their
    // settings.
    ReadDriveSection(profile, DriveSectionName(d.name), d);
  }
  // An out-of-range index would address no drive: clamp it.
  const int active = profile.GetInt(kCdRomSection, "nActive", x.ActiveDrive());
  // With three drives, 7 becomes 2 and -1 becomes 0. std::clamp needs at least one drive here,
  // which holds because Init keeps an instance only when the scan found some.
  x.SetActive(std::clamp(active, 0, x.DriveCount() - 1));
  transportLayer_ = profile.GetInt(kCdRomSection, "nTransportLayer", transportLayer_);
  x.ApplyDriveType();
  return 0;
}

int CdLayer::SaveSettings() const {
  if (!instance_) return 1;
  // The drive settings are only ever read: the values are formatted as the
  // file would hold them, and the file stays as it is.
  for (int i = 0; i < instance_->DriveCount(); ++i) {
    ForEachDriveKey(instance_->Drive(i), [](const char*, int32_t value) {
      char text[16];
      std::snprintf(text, sizeof text, "%d", value);
    });
  }
  return 0;
}

namespace {

// The instance of the installed layer, or nullptr.
CAspiCD* Instance() {
  // Null covers both cases, no layer and a layer whose Init failed or has not run, so callers need
  // a single check.
  const CdLayer* layer = CdLayer::Installed();
  return layer ? layer->instance() : nullptr;
}

}  // namespace

CAspiCD* CR_Instance() { return Instance(); }

int CR_Init(const std::filesystem::path& iniFile, const CdInitOptions& options) {
  CdLayer* layer = CdLayer::Installed();
  if (!layer) {
    DebugLogWrite("CR_Init: no CD layer");
    return 1;
  }
  return layer->Init(iniFile, options);
}

void CR_DeInit() {
  if (CdLayer* layer = CdLayer::Installed()) layer->DeInit();
}

bool CR_SetActiveDrive(int index) {
  DebugLogWrite("CR_SetActiveDrive");
  CAspiCD* x = Instance();
  return x && x->SetActive(index);
}

int CR_GetActiveDrive() {
  const CAspiCD* x = Instance();
  return x ? x->ActiveDrive() : 0;
}

int CR_GetDriveCount() {
  const CAspiCD* x = Instance();
  // Without an instance the count is 1, while CR_GetDriveName(0) then returns an empty string.
  return x ? x->DriveCount() : 1;
}

std::string CR_GetDriveProblem() {
  const CdLayer* layer = CdLayer::Installed();
  return layer ? layer->driveProblem() : std::string();
}

std::string CR_GetDriveName(int index) {
  CAspiCD* x = Instance();
  if (!x || index < 0 || index >= x->DriveCount()) return {};
  return x->Drive(index).name;
}

std::string CR_GetDriveDevice(int index) {
  CAspiCD* x = Instance();
  if (!x || index < 0 || index >= x->DriveCount()) return {};
  const DriveParams& d = x->Drive(index);
  // Only this transport can map an address to a device path; with another one, or none, the cast
  // gives null and the result is empty.
  const auto* emulation = dynamic_cast<const SgAspiEmulation*>(x->transport());
  return emulation ? emulation->DeviceAt(d.adapter, d.target, d.LUN) : std::string();
}

int CR_TestUnitReady() {
  CAspiCD* x = Instance();
  return x ? x->TestUnitReady() : 1;
}

void CR_LockCD(bool lock) {
  DebugLogWrite("CR_LockCD");
  if (CAspiCD* x = Instance()) x->PreventMediaRemoval(lock);
}

int CR_GetTransport() {
  const CdLayer* layer = CdLayer::Installed();
  return layer ? layer->transportLayer() : 0;
}

Result CR_ReadToc() {
  DebugLogWrite("CR_ReadToc");
  CAspiCD* x = Instance();
  if (!x) return Result::Error("no CD drive");
  DriveToc& toc = x->ActiveToc();
  toc = DriveToc{};  // a failure leaves no entries
  std::vector<uint8_t> answer(kTocAnswerBytes);
  if (Result read = x->ReadToc(answer); !read) return read;
  ResultOf<DriveToc> parsed = ParseTocAnswer(answer);
  if (!parsed) return parsed.status();
  // Assigned only after a complete parse, so a failed read or parse leaves the cleared table
  // rather than the previous disc's.
  toc = *parsed;
  return Result::Ok();
}

int CR_GetNumTocEntries() {
  DebugLogWrite("CR_GetNumTocEntries");
  CAspiCD* x = Instance();
  // The lead-out is among the counted entries and is taken off: 12 tracks are stored as 13
  // entries. The result is thus also the lead-out's index.
  return x ? x->ActiveToc().count - 1 : 0;
}

TocEntry CR_GetTocEntry(int index) {
  DebugLogWrite("CR_GetTocEntry");
  CAspiCD* x = Instance();
  // The limit is the table's capacity, not the disc's entry count, so callers can ask for the
  // lead-out as well as the tracks.
  if (!x || index < 0 || index >= kMaxTocEntries) return {};
  const DriveToc& toc = x->ActiveToc();
  return {toc.start[index], toc.flags[index], toc.track[index]};
}

int CR_LoadSettings() {
  DebugLogWrite("CR_LoadSettings");
  CdLayer* layer = CdLayer::Installed();
  return layer ? layer->LoadSettings() : 1;
}

int CR_SaveSettings() {
  DebugLogWrite("CR_SaveSettings");
  const CdLayer* layer = CdLayer::Installed();
  return layer ? layer->SaveSettings() : 1;
}

}  // namespace quaverly::cd
