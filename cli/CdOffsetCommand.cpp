/*
 * Finds a drive's read offset by comparing the disc in it with the AccurateRip database. The run
 * opens a drive session, reads the disc, refreshes the kept drive table, looks the disc up and
 * reads windows of its tracks; FindReadOffset then weighs the database answer against those
 * windows. One stop token is shared by the HTTP client, the lookup and the track reading, and it
 * is tested after the slow steps so that a Stop ends with its own exit status. Only --save changes
 * the ini file, after the result has been printed.
 */
#include "cli/CdOffsetCommand.h"

#include <optional>

#include "accuraterip/AccurateRip.h"
#include "accuraterip/DriveOffsets.h"
#include "accuraterip/ReadOffset.h"
#include "cd/CDInfo.h"
#include "cd/RipSettings.h"
#include "cli/Arguments.h"
#include "cli/CdSession.h"
#include "common/PrivateProfile.h"
#include "common/Text.h"
#include "net/HttpClient.h"

namespace quaverly::cli {
namespace {

// Only positive values need a sign added: 667 gives "+667", -12 gives "-12" and 0 stays "0".
std::string Signed(int value) { return value > 0 ? "+" + std::to_string(value) : std::to_string(value); }

struct OffsetOptions {
  // Left unset, OpenCdSession takes the active drive.
  std::optional<int> drive;
  bool save = false;
};

// An error text, or nothing when the arguments are fine.
std::optional<std::string> ParseOptions(const std::vector<std::string>& args, OffsetOptions& o) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--save") {
      o.save = true;
    } else if (args[i] == "--drive" && i + 1 < args.size()) {
      // The condition tests whether a number was parsed, not its value, so drive 0 is accepted. A
      // --drive with nothing after it misses this branch and is reported as an unknown argument.
      if (!(o.drive = WholeNumber(args[++i], 0, 255))) return "--drive needs a drive number";
    } else {
      return "unknown argument " + args[i];
    }
  }
  return std::nullopt;
}

}  // namespace

void PrintCdOffsetHelp(std::ostream& out) {
  out << "Usage: quaverly-cli cd offset [--drive N] [--save]\n"
         "'offset' finds the read offset of drive N (in stereo samples) from the\n"
         "AccurateRip entry of the disc in it: it reads sector 450 of each audio track\n"
         "and tries every offset within 2940 samples either way. It prints\n"
         "'read offset: <offset> (<k> of <n> tracks, confidence <c>)', c being the least\n"
         "confidence of the agreeing tracks. --save writes the offset into the drive's\n"
         "section of Brondel.ini (key nReadOffset), which every extraction applies.\n"
         "It also refreshes the kept drive offset table that 'drives' shows. The\n"
         "server is Server of [AccurateRip] in Brondel.ini.\n";
}

std::string SuggestedOffsetText(const AppPaths& paths, const std::string& inquiryModel) {
  const auto found = accuraterip::SuggestedOffset(paths.cacheDir, inquiryModel);
  return found ? Signed(found->offset) : std::string();
}

int RunCdOffset(const std::vector<std::string>& args, CliContext& context) {
  if (AsksForHelp(args)) {
    PrintCdOffsetHelp(context.out);
    return kExitOk;
  }
  OffsetOptions o;
  if (const auto error = ParseOptions(args, o)) {
    context.err << "quaverly-cli: " << *error << "\n";
    return kExitUsage;
  }
  int status = kExitOk;
  // On failure the session has already printed its message and set `status`, so the caller only
  // passes it on.
  auto session = OpenCdSession(context, o.drive, "quaverly-cli: ", status);
  if (!session) return status;
  cd::CDInfo disc(context.paths.BrondelIni());
  if (const cd::DiscRead read = session->drive.ReadDisc(disc, {nullptr, true}); !read.ok()) {
    context.err << "quaverly-cli: " << read.Text() << "\n";
    return kExitFailed;
  }
  const auto settings = accuraterip::Settings::Read(PrivateProfile::Load(context.paths.BrondelIni()));
  const std::stop_token stop = context.stop.get_token();
  net::HttpClient http({}, stop);
  // The drive table is only a suggestion: without it the search goes on.
  if (const Result refreshed =
          accuraterip::RefreshDriveOffsets(http, settings.server, accuraterip::DriveOffsetsFile(context.paths.cacheDir));
      !refreshed && !stop.stop_requested())
    context.err << "quaverly-cli: drive offset table not refreshed: " << refreshed.text() << "\n";

  const accuraterip::DatabaseAnswer answer =
      accuraterip::LookUp(http, settings.server, accuraterip::ComputeDiscIds(disc), stop);
  // Tested before the outcome, so that a lookup cut short by a Stop is not reported as a failed
  // check.
  if (stop.stop_requested()) return kExitInterrupted;
  if (answer.outcome == accuraterip::LookupOutcome::kNotInDatabase) {
    context.err << "quaverly-cli: the disc is not in the AccurateRip database\n";
    return kExitFailed;
  }
  if (answer.outcome == accuraterip::LookupOutcome::kCouldNotCheck) {
    context.err << "quaverly-cli: AccurateRip could not be checked: " << answer.reason << "\n";
    return kExitFailed;
  }
  const auto windows = accuraterip::ReadTrackWindows(session->drive, disc, stop);
  // Again the Stop comes first: windows missing because of it give kExitInterrupted, not an error
  // text.
  if (stop.stop_requested()) return kExitInterrupted;
  if (!windows) {
    context.err << "quaverly-cli: " << windows.text() << "\n";
    return kExitFailed;
  }
  const auto found = accuraterip::FindReadOffset(answer, *windows);
  if (!found) {
    context.err << "quaverly-cli: no read offset within 2940 samples agrees with the database\n";
    return kExitFailed;
  }
  context.out << "read offset: " << Signed(found->offset) << " (" << found->tracks << " of " << found->ofTracks
              << " tracks, confidence " << found->confidence << ")\n";
  if (!o.save) return kExitOk;
  // No writable ini file and a failed write end alike, with kExitFailed, though the offset found
  // is already on standard output.
  const auto ini = context.paths.BrondelIniForWriting();
  const std::string section = cd::DriveSectionName(session->drive.Info().name);
  // The stored number has no plus sign, unlike the printed one: 667 is written as "667".
  if (!ini || !WriteProfileString(*ini, section, "nReadOffset", std::to_string(found->offset))) {
    context.err << "quaverly-cli: cannot write the read offset into Brondel.ini\n";
    return kExitFailed;
  }
  // The open drive's settings take the new offset only once the file holds it, so the two do not
  // differ after a failed write.
  session->drive.Settings().nReadOffset = found->offset;
  context.out << "saved as nReadOffset in [" << section << "]\n";
  return kExitOk;
}

}  // namespace quaverly::cli
