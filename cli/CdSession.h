#pragma once
#include <optional>
#include <ostream>

#include "cd/CdLayer.h"
#include "cli/CliCommand.h"

namespace quaverly::cli {

// Ends the CD layer whichever way a cd verb leaves.
struct CdSession {
  CdSession() = default;
  CdSession(const CdSession&) = delete;
  CdSession& operator=(const CdSession&) = delete;
  ~CdSession() { cd::CR_DeInit(); }
};

// Makes drive `drive` the active one when given; false, with the message
// written, when there is no such drive.
inline bool SelectDrive(std::optional<int> drive, CliContext& context) {
  if (!drive) return true;
  if (*drive < 0 || *drive >= cd::CR_GetDriveCount()) {
    context.err << "quaverly-cli: there is no drive " << *drive << " (drives: " << cd::CR_GetDriveCount() << ")\n";
    return false;
  }
  cd::CR_SetActiveDrive(*drive);
  return true;
}

}  // namespace quaverly::cli
