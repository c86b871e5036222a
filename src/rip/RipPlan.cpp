/*
 * Turns a disc, the ticked tracks and the user's choices into the tasks and settings a rip job
 * runs on. PlanRip loads the ripping settings, has BuildRipTasks name the files, then fills the
 * log header, the CUE sheet and, if enabled, the AccurateRip checker. PlanDiscImage can then merge
 * the finished plan into a single task. DescribeDrive supplies the drive facts that a caller may
 * put into the request beforehand.
 */
#include "rip/RipPlan.h"

#include <algorithm>

#include "rip/CueSheetWriter.h"
#include "rip/RipSideFiles.h"

#include "accuraterip/AccurateRip.h"
#include "cd/CDInfo.h"
#include "rip/AccurateRipChecker.h"
#include "cd/DiscLayout.h"
#include "cd/Drive.h"
#include "common/Text.h"

namespace quaverly::rip {
namespace {

// The disc's layout (pregaps, ISRCs, pre-emphasis, MCN, hidden track) in
// the rip log's header, beside its table of contents.
void DescribeLayout(RipLogHeader& header, const cd::DiscLayout& layout) {
  header.layoutRead = true;
  header.mcn = layout.mcn;
  header.hiddenSectors = layout.hiddenSectors;
  header.layoutNotes = layout.notes;
  for (RipLogHeader::TocEntry& entry : header.toc) {
    // A track the layout does not know keeps its defaults, so the log shows "?" for the pregap and
    // "-" for the ISRC.
    if (const cd::TrackLayout* track = layout.Track(entry.track)) {
      entry.pregap = track->pregap;
      entry.isrc = track->isrc;
      entry.preemphasis = track->preemphasis;
    }
  }
}

}  // namespace

ResultOf<RipPlan> PlanRip(const cd::CDInfo& disc, const std::set<int>& tickedTracks, const RipRequest& request,
                          const RipNoteSink& note) {
  const std::filesystem::path ini = request.paths.BrondelIni();
  cd::RipConfig config;
  config.Load(ini, request.paths);
  const std::filesystem::path folder =
      request.outputFolder.empty() ? std::filesystem::path(config.MP3OutputDir) : request.outputFolder;
  auto tasks = BuildRipTasks(disc, tickedTracks, config, folder, request.outputSettings.outputFormat, note,
                             request.hiddenTrackSectors);
  if (!tasks) return tasks.status();
  RipPlan plan;
  plan.tasks = std::move(*tasks);
  // Moved only now because BuildRipTasks writes the output folder and encoder type into config; an
  // earlier move would lose them.
  plan.settings.config = std::move(config);
  plan.settings.outputSettings = request.outputSettings;
  plan.settings.brondelIni = PrivateProfile::Load(ini);
  plan.settings.programFolder = request.paths.programDir;
  RipLogHeader& about = plan.settings.logHeader;
  for (int i = 0; i < disc.trackCount && i < cd::CDInfo::kMaxEntries - 1; ++i) {
    const int number = disc.tracks[i].trackNumber;
    const int32_t start = disc.GetStartSector(number);
    RipLogHeader::TocEntry& entry = about.toc.emplace_back();
    entry.track = number;
    entry.audio = disc.IsAudioTrack(number);
    entry.start = start;
    // The end sector is inclusive, hence + 1: sectors 0 to 14999 make a length of 15000.
    entry.length = disc.GetEndSector(number) - start + 1;
  }
  if (request.drive) {
    about.drive = request.drive->model;
    about.rippingMode = request.drive->rippingMode;
    about.paranoiaLevel = request.drive->paranoiaLevel;
    about.readOffset = request.drive->readOffset;
    about.readOffsetSource = "nReadOffset of the drive's settings";
  }
  plan.settings.sheet = SheetOfDisc(disc, request.layout ? *request.layout : cd::DiscLayout{});
  // Runs after the loop above, since DescribeLayout only completes entries already in the toc.
  if (request.layout) DescribeLayout(about, *request.layout);
  about.freedbId = disc.discId;
  about.accurateRipId = AccurateRipDiscId(disc);
  // Without lookup the checker stays unset, and ProveTrack then skips the database.
  if (const auto database = accuraterip::Settings::Read(plan.settings.brondelIni); database.lookup)
    plan.settings.accurateRip = MakeAccurateRipChecker(disc, database.server);
  return plan;
}

Result PlanDiscImage(RipPlan& plan) {
  if (plan.tasks.empty()) return Result::Error("No audio track to rip");
  // A copy, because SideFilePath below still reads the unchanged first task for the name.
  RipTask image = plan.tasks.front();
  image.startSector = 0;
  image.endSector = plan.tasks.back().endSector;
  // With the hidden track ticked the first task is track 0; the image is then numbered 1.
  image.trackNumber = std::max(image.trackNumber, 1);
  const std::string extension = image.targetPath.extension().string();
  image.targetPath = SideFilePath(plan.tasks.front(), plan.settings.config, extension.empty() ? ".wav" : extension);
  image.outputFolder = image.targetPath.parent_path();
  plan.tasks = {std::move(image)};
  return Result::Ok();
}

RipDriveFacts DescribeDrive(cd::Drive& drive) {
  const cd::DriveParams& settings = drive.Settings();
  return {.model = std::string(TrimBlanks(drive.Info().model)),  // INQUIRY texts are padded
          .rippingMode = settings.nRippingMode,
          .paranoiaLevel = settings.nParanoiaMode,
          .readOffset = settings.nReadOffset};
}

}  // namespace quaverly::rip
