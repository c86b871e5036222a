/*
 * Answers the cd command: it lists the drives and prints a disc's table of contents itself, and
 * hands extract, info and offset to their own functions with the verb cut off. For drives and toc
 * the arguments are checked in full before a session is opened, so a mistyped option ends the run
 * before a drive is touched. For toc, the disc is read into a CDInfo first and the DiscLayout is
 * built from it; the two are then printed together, matched by position. Results go to context.out
 * and messages to context.err.
 */
#include "cli/CdCommand.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>

#include "cd/CDInfo.h"
#include "cd/DiscLayout.h"
#include "cddb/XmcdEntry.h"
#include "cd/MusicBrainzDiscId.h"
#include "cli/Arguments.h"
#include "cli/CdExtractCommand.h"
#include "cli/CdInfoCommand.h"
#include "cli/CdOffsetCommand.h"
#include "cli/CdSession.h"
#include "cli/JsonText.h"
#include "common/Text.h"

namespace quaverly::cli {
namespace {

// Opens drives by index from 0 and stops at the first index that gives none: with two drives, 0
// and 1 give rows and 2 ends the loop. Finding no drive is not a failure; the heading stands alone
// and the status is still kExitOk.
int ListDrives(CliContext& context) {
  context.out << "drive  name                          transport     state      suggested offset\n";
  for (int i = 0;; ++i) {
    auto drive = cd::Drive::Open(i);
    if (!drive) break;
    const cd::DriveInfo about = drive->Info();
    const bool ready = drive->Ready();
    // From the kept drive table only: listing never waits on the network.
    const std::string suggested = SuggestedOffsetText(context.paths, about.model);
    context.out << Format("%5d  %-28s  %-12s  %-9s  %s\n", i, about.name.c_str(), about.device.c_str(),
                          ready ? "ready" : "not ready", suggested.empty() ? "-" : suggested.c_str());
  }
  PrintDriveProblem(context.err);
  return kExitOk;
}

// A data track gives "-", an audio track with an unknown pregap "?", and a known pregap its
// number, so a pregap of 0 shows as "0" and not as "?".
std::string PregapText(const cd::TrackLayout& t) {
  if (t.data) return "-";
  return t.pregap ? std::to_string(*t.pregap) : "?";
}

// An unknown pregap becomes null here, while 0 stays a number. Nothing here puts quotes around the
// text values; they have to come from JsonString.
void PrintTocJson(const cd::CDInfo& info, const cd::DiscLayout& layout, std::ostream& out) {
  // The entry after the last track holds the lead-out: with 12 tracks, kept at 0 to 11, it is
  // tracks[12].
  out << "{\"discid\": " << JsonString(cddb::DiscIdText(info.discId))
      << ", \"lead_out\": " << info.tracks[info.trackCount].startSector << ", \"mcn\": " << JsonString(layout.mcn)
      << ", \"tracks\": [";
  for (int i = 0; i < info.trackCount; ++i) {
    // layout.tracks goes by position, but the CDInfo getters go by track number. On a disc whose
    // first track is number 3, position 0 belongs with t = 3.
    const int t = info.tracks[i].trackNumber;
    const cd::TrackLayout& l = layout.tracks[static_cast<std::size_t>(i)];
    out << (i ? ", " : "") << "{\"track\": " << t << ", \"start\": " << info.GetStartSector(t)
        << ", \"end\": " << info.GetEndSector(t) << ", \"pregap\": "
        << (l.pregap ? std::to_string(*l.pregap) : "null") << ", \"isrc\": " << JsonString(l.isrc)
        << ", \"preemphasis\": " << (l.preemphasis ? "true" : "false") << ", \"data\": " << (l.data ? "true" : "false")
        << "}";
  }
  out << "]}\n";
}

int PrintToc(CliContext& context, cd::Drive& drive, bool json) {
  cd::CDInfo info(context.paths.BrondelIni());
  if (const cd::DiscRead read = drive.ReadDisc(info); !read.ok()) {
    context.err << "quaverly-cli: " << read.Text() << "\n";
    return kExitFailed;
  }
  // Needs the info that ReadDisc has just filled. The notes go to the error stream in both output
  // forms, so they cannot end up inside the JSON.
  const cd::DiscLayout layout = cd::ReadDiscLayout(drive, info);
  for (const std::string& note : layout.notes) context.err << "quaverly-cli: " << note << "\n";
  if (json) {
    PrintTocJson(info, layout, context.out);
    return kExitOk;
  }
  context.out << "track  kind     start      end  duration         size  pregap  isrc          pre-emphasis\n";
  for (int i = 0; i < info.trackCount; ++i) {
    const int t = info.tracks[i].trackNumber;
    const cd::TrackLayout& l = layout.tracks[static_cast<std::size_t>(i)];
    context.out << Format("%5d  %-5s  %7d  %7d  %8s  %11lld  %6s  %-12s  %s\n", t,
                          info.IsAudioTrack(t) ? "audio" : "data", info.GetStartSector(t), info.GetEndSector(t),
                          info.GetTrackDuration(t).c_str(), static_cast<long long>(info.GetTrackSize(t)),
                          PregapText(l).c_str(), l.isrc.empty() ? "-" : l.isrc.c_str(), l.preemphasis ? "yes" : "no");
  }
  // Turns a count into an inclusive range: 150 hidden sectors show as 0-149.
  if (layout.hiddenSectors > 0)
    context.out << Format("hidden track: sectors 0-%d, before track 1\n", layout.hiddenSectors - 1);
  context.out << "mcn: " << (layout.mcn.empty() ? "-" : layout.mcn) << "\n";
  context.out << Format("disc id: %08x\n", info.discId);
  if (const auto mbid = cd::MusicBrainzDiscId(info)) context.out << "musicbrainz disc id: " << *mbid << "\n";
  context.out << "volume id: " << info.volumeIdText << "\n";
  context.out << Format("disc seconds: %d\n", info.discSeconds);
  return kExitOk;
}

void PrintDrivesAndTocHelp(std::ostream& out) {
  out << "Usage: quaverly-cli cd drives\n"
         "       quaverly-cli cd toc [--drive N] [--json]\n"
         "'drives' lists the CD drives (index, name, device, ready or not, the read offset\n"
         "the kept drive offset table suggests); 'toc' prints\n"
         "the table of contents of the disc in drive N (default: the active drive of\n"
         "Brondel.ini) with each track's pregap, ISRC and pre-emphasis from the Q\n"
         "sub-channel, the disc's catalogue number (MCN), the CDDB and MusicBrainz disc\n"
         "identifiers, the volume identifier and the disc seconds; --json prints the\n"
         "layout as one JSON object (sectors as LBA).\n";
}

}  // namespace

void CdCommand::PrintHelp(std::ostream& out) const {
  PrintDrivesAndTocHelp(out);
  out << "\n";
  PrintCdExtractHelp(out);
  PrintCdInfoHelp(out);
  out << "\n";
  PrintCdOffsetHelp(out);
}

// Help works at two levels: as the first word it prints the text for the whole command, after
// drives or toc just the text of those two. The three forwarded verbs leave before the option
// loop, so their options are not judged here.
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
  if (verb == "offset") return RunCdOffset({args.begin() + 1, args.end()}, context);
  if ((verb == "drives" || verb == "toc") && AsksForHelp(args)) {
    PrintDrivesAndTocHelp(context.out);
    return kExitOk;
  }
  std::optional<int> drive;
  bool json = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // A --drive at the very end has no value to take, so it fails this test and is reported as an
    // unknown argument. The drives verb accepts neither option.
    if (verb == "toc" && args[i] == "--drive" && i + 1 < args.size()) {
      drive = WholeNumber(args[++i]);
      if (!drive) {
        context.err << "quaverly-cli: --drive needs a number\n";
        return kExitUsage;
      }
    } else if (verb == "toc" && args[i] == "--json") {
      json = true;
    } else {
      context.err << "quaverly-cli: unknown argument " << args[i] << "\n";
      return kExitUsage;
    }
  }
  if (verb != "drives" && verb != "toc") {
    context.err << "quaverly-cli: unknown cd command '" << verb << "'\n";
    return kExitUsage;
  }
  int status = kExitOk;
  // Without a session, status holds the exit code to return. The session has to outlive the calls
  // below, since PrintToc works on its drive by reference.
  auto session = OpenCdSession(context, verb == "drives" ? std::nullopt : drive, "quaverly-cli: ", status);
  if (!session) return status;
  if (verb == "drives") return ListDrives(context);
  return PrintToc(context, session->drive, json);
}

}  // namespace quaverly::cli
