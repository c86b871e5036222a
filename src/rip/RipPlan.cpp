#include "rip/RipPlan.h"

#include <algorithm>

#include "rip/RipSideFiles.h"

#include "accuraterip/AccurateRip.h"
#include "cd/CDInfo.h"
#include "rip/AccurateRipChecker.h"
#include "cd/DiscLayout.h"
#include "cd/Drive.h"
#include "common/Text.h"

namespace quaverly::rip {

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
    entry.length = disc.GetEndSector(number) - start + 1;
  }
  about.freedbId = disc.discId;
  about.accurateRipId = AccurateRipDiscId(disc);
  if (const auto database = accuraterip::Settings::Read(plan.settings.brondelIni); database.lookup)
    plan.settings.accurateRip = MakeAccurateRipChecker(disc, database.server);
  return plan;
}

Result PlanDiscImage(RipPlan& plan) {
  if (plan.tasks.empty()) return Result::Error("No audio track to rip");
  RipTask image = plan.tasks.front();
  image.startSector = 0;
  image.endSector = plan.tasks.back().endSector;
  image.trackNumber = std::max(image.trackNumber, 1);
  const std::string extension = image.targetPath.extension().string();
  image.targetPath = SideFilePath(plan.tasks.front(), plan.settings.config, extension.empty() ? ".wav" : extension);
  image.outputFolder = image.targetPath.parent_path();
  plan.tasks = {std::move(image)};
  return Result::Ok();
}

void DescribeDrive(RipLogHeader& header, cd::Drive& drive) {
  header.drive = std::string(TrimBlanks(drive.Info().model));  // INQUIRY texts are padded
  const cd::DriveParams& settings = drive.Settings();
  header.rippingMode = settings.nRippingMode;
  header.paranoiaLevel = settings.nParanoiaMode;
  header.readOffset = settings.nReadOffset;
  header.readOffsetSource = "nReadOffset of the drive's settings";
}

void DescribeLayout(RipLogHeader& header, const cd::DiscLayout& layout) {
  header.layoutRead = true;
  header.mcn = layout.mcn;
  header.hiddenSectors = layout.hiddenSectors;
  header.layoutNotes = layout.notes;
  for (RipLogHeader::TocEntry& entry : header.toc) {
    if (const cd::TrackLayout* track = layout.Track(entry.track)) {
      entry.pregap = track->pregap;
      entry.isrc = track->isrc;
      entry.preemphasis = track->preemphasis;
    }
  }
}

}  // namespace quaverly::rip
