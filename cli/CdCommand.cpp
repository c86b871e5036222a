#include "cli/CdCommand.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>

#include "cd/CDInfo.h"
#include "cd/CdLayer.h"
#include "cd/MusicBrainzDiscId.h"
#include "cli/Arguments.h"
#include "cli/CdExtractCommand.h"
#include "cli/CdInfoCommand.h"
#include "cli/CdSession.h"
#include "common/Text.h"

namespace quaverly::cli {
namespace {

// A configured virtual drive that is missing, and why.
void PrintDriveProblem(std::ostream& out) {
  const std::string problem = cd::CR_GetDriveProblem();
  if (!problem.empty()) out << "quaverly-cli: virtual drive not available: " << problem << "\n";
}

int ListDrives(CliContext& context) {
  context.out << "drive  name                          transport     state\n";
  for (int i = 0; i < cd::CR_GetDriveCount(); ++i) {
    cd::CR_SetActiveDrive(i);
    const bool ready = cd::CR_TestUnitReady() == 1;
    context.out << Format("%5d  %-28s  %-12s  %s\n", i, cd::CR_GetDriveName(i).c_str(),
                          cd::CR_GetDriveDevice(i).c_str(), ready ? "ready" : "not ready");
  }
  PrintDriveProblem(context.err);
  return kExitOk;
}

int PrintToc(CliContext& context, const std::filesystem::path& ini) {
  if (cd::CR_TestUnitReady() != 1) {
    context.err << "quaverly-cli: the drive has no disc ready\n";
    return kExitFailed;
  }
  cd::CDInfo info(ini);
  if (const Result toc = info.ReadToc(); !toc) {
    context.err << "quaverly-cli: cannot read the table of contents: " << toc.text() << "\n";
    return kExitFailed;
  }
  info.ReadCDInfo();
  if (info.trackCount < 1) {
    context.err << "quaverly-cli: the disc has no table of contents\n";
    return kExitFailed;
  }
  context.out << "track  kind     start      end  duration         size\n";
  for (int i = 0; i < info.trackCount; ++i) {
    const int t = info.tracks[i].trackNumber;
    context.out << Format("%5d  %-5s  %7d  %7d  %8s  %11lld\n", t, info.IsAudioTrack(t) ? "audio" : "data",
                          info.GetStartSector(t), info.GetEndSector(t), info.GetTrackDuration(t).c_str(),
                          static_cast<long long>(info.GetTrackSize(t)));
  }
  context.out << Format("disc id: %08x\n", info.discId);
  if (const auto mbid = cd::MusicBrainzDiscId(info)) context.out << "musicbrainz disc id: " << *mbid << "\n";
  context.out << "volume id: " << info.volumeIdText << "\n";
  context.out << Format("disc seconds: %d\n", info.discSeconds);
  return kExitOk;
}

void PrintDrivesAndTocHelp(std::ostream& out) {
  out << "Usage: quaverly-cli cd drives\n"
         "       quaverly-cli cd toc [--drive N]\n"
         "'drives' lists the CD drives (index, name, device, ready or not); 'toc' prints\n"
         "the table of contents of the disc in drive N (default: the active drive of\n"
         "Brondel.ini) with the CDDB and MusicBrainz disc identifiers, the volume\n"
         "identifier and the disc seconds.\n";
}

}  // namespace

void CdCommand::PrintHelp(std::ostream& out) const {
  PrintDrivesAndTocHelp(out);
  out << "\n";
  PrintCdExtractHelp(out);
  PrintCdInfoHelp(out);
}

int CdCommand::Run(const std::vector<std::string>& args, CliContext& context) {
  if (args.empty()) {
    PrintHelp(context.err);
    return kExitUsage;
  }
  if (args[0] == "--help" || args[0] == "-h") {
    PrintHelp(context.out);
    return kExitOk;
  }
  const std::string verb = args[0];
  if (verb == "extract") return RunCdExtract({args.begin() + 1, args.end()}, context);
  if (verb == "info") return RunCdInfo({args.begin() + 1, args.end()}, context);
  if ((verb == "drives" || verb == "toc") && AsksForHelp(args)) {
    PrintDrivesAndTocHelp(context.out);
    return kExitOk;
  }
  std::optional<int> drive;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (verb == "toc" && args[i] == "--drive" && i + 1 < args.size()) {
      drive = WholeNumber(args[++i]);
      if (!drive) {
        context.err << "quaverly-cli: --drive needs a number\n";
        return kExitUsage;
      }
    } else {
      context.err << "quaverly-cli: unknown argument " << args[i] << "\n";
      return kExitUsage;
    }
  }
  if (verb != "drives" && verb != "toc") {
    context.err << "quaverly-cli: unknown cd command '" << verb << "'\n";
    return kExitUsage;
  }
  const std::filesystem::path ini = context.paths.BrondelIni();
  CdSession session;
  if (cd::CR_Init(ini) != 0) {
    context.err << "quaverly-cli: no CD drive found\n";
    PrintDriveProblem(context.err);
    return kExitFailed;
  }
  if (verb == "drives") return ListDrives(context);
  if (!SelectDrive(drive, context)) return kExitUsage;
  return PrintToc(context, ini);
}

}  // namespace quaverly::cli
