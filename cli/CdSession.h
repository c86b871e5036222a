#pragma once
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "cd/Drive.h"
#include "cli/CliCommand.h"

namespace quaverly::cli {

// A configured virtual drive that is missing, and why.
inline void PrintDriveProblem(std::ostream& out) {
  const std::string problem = cd::DriveProblem();
  if (!problem.empty()) out << "quaverly-cli: virtual drive not available: " << problem << "\n";
}

// The drive a CD verb works on, with the CD layer up for as long as it lives.
struct CdSession {
  cd::DriveSession drives;
  cd::Drive drive;
};

// Brings the CD layer up from Brondel.ini and opens drive `index` (the
// active drive when not given); otherwise the message, after `prefix`, is
// written and `status` says how the verb ends.
inline std::optional<CdSession> OpenCdSession(const CliContext& context, std::optional<int> index,
                                              const std::string& prefix, int& status) {
  auto drives = cd::DriveSession::Start(context.paths.BrondelIni());
  if (!drives) {
    context.err << prefix << "no CD drive found\n";
    PrintDriveProblem(context.err);
    status = kExitFailed;
    return std::nullopt;
  }
  auto drive = cd::Drive::Open(index);
  if (!drive) {
    context.err << prefix << drive.text() << "\n";
    status = kExitUsage;
    return std::nullopt;
  }
  return CdSession{std::move(*drives), std::move(*drive)};
}

}  // namespace quaverly::cli
