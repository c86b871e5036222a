/*
 * Keeps the list of detected drives and turns a drive type into the command settings for that
 * drive. Each added drive gets a settings record and a table of contents at the same index, so
 * both vectors must grow together. ApplyDriveType changes the active drive, which is index 0 until
 * SetActive picks another.
 */
#include "cd/DriveList.h"

#include <algorithm>

#include "cd/RipSettings.h"
#include "common/PrivateProfile.h"

namespace quaverly::cd {

void CDriveList::AddDriveEntry(const std::string& name, uint8_t adapter, uint8_t target, uint8_t lun) {
  // Matches on the model, because a further drive's name is only "(n)". With two matching drives
  // listed, the next becomes "(2)".
  const auto sameModel = std::count_if(drives_.begin(), drives_.end(), [&](const DriveParams& d) {
    return d.model.find(name) != std::string::npos;
  });
  DriveParams d;
  d.model = name;
  d.name = sameModel > 0 ? "(" + std::to_string(sameModel) + ")" : name;
  d.adapter = adapter;
  d.target = target;
  d.LUN = lun;
  ReadDriveSection(PrivateProfile::Load(iniFile_), kDefaultsSection, d);
  drives_.push_back(std::move(d));
  tocs_.emplace_back();
}

bool CDriveList::SetActive(int index) {
  if (index < 0 || index >= DriveCount()) return false;
  active_ = index;
  return true;
}

void CDriveList::ApplyDriveType() {
  if (drives_.empty()) return;
  DriveParams& d = Active();
  // Clears what an earlier type may have set, since the cases below write only some fields.
  // ReadMethod is not reset, so type 16 keeps it too.
  if (d.DriveType != 19) {
    d.SetSpeed = 0;
    d.Endian = 1;
    d.nDensity = 0;
    d.EnableMode = 0;
    d.bAtapi = 0;
  }
  switch (d.DriveType) {
    case 0:
      d.ReadMethod = 0;
      d.SetSpeed = 1;
      d.bAtapi = 1;
      break;
    case 1:
    case 3:
    case 5:
    case 2:
      d.ReadMethod = 1;
      d.SetSpeed = d.DriveType == 2 ? 4 : 0;
      d.nDensity = 0x82;
      d.EnableMode = 1;
      break;
    case 4:
      d.ReadMethod = 2;
      d.SetSpeed = 6;
      break;
    case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 13: case 18:
      d.ReadMethod = 1;
      d.SetSpeed = 5;
      d.EnableMode = 1;
      d.Endian = 0;
      break;
    case 14:
    case 15:
      d.ReadMethod = 3;
      d.SetSpeed = 2;
      break;
    case 16:
      d.SetSpeed = 3;
      d.EnableMode = 1;
      break;
    default:  // 17, 19 and above 19 keep the read method; 19 keeps everything
      break;
  }
}

}  // namespace quaverly::cd
