// A rip as both front ends start it: the tasks of the ticked tracks and the
// job's settings, read once from the settings files.
#pragma once
#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include "settings/EncoderSettings.h"
#include "common/AppPaths.h"
#include "common/Result.h"
#include "rip/RipJob.h"
#include "rip/RipTask.h"

namespace quaverly::cd {
class CDInfo;
class Drive;
struct DiscLayout;
}

namespace quaverly::rip {

// The drive a rip reads from, as its log names it.
struct RipDriveFacts {
  std::string model;  // INQUIRY vendor and product
  int32_t rippingMode = 0;
  int32_t paranoiaLevel = 0;
  int32_t readOffset = 0;  // stereo samples
};

// The model and the reading settings (mode, level, read offset) of `drive`.
RipDriveFacts DescribeDrive(cd::Drive& drive);

// What the user chose for a rip, and what the front end read of the disc.
struct RipRequest {
  AppPaths paths;                      // Brondel.ini, the program folder, the default folders
  std::filesystem::path outputFolder;  // empty: MP3OutputDir of the ripping settings
  EncoderSettings outputSettings;      // its outputFormat picks the encoder
  int32_t hiddenTrackSectors = 0;      // audio before track 1, ripped as track 0 when 0 is ticked
  std::optional<RipDriveFacts> drive;  // none: the log names no drive
  const cd::DiscLayout* layout = nullptr;  // the Q sub-channel's layout; none: the table of contents'
};

// A snapshot: the job runs on these copies, so a later change of the
// settings file or of the window's choices never reaches a running rip.
struct RipPlan {
  std::vector<RipTask> tasks;
  RipJobSettings settings;
};

// Reads the ripping settings and builds one task per ticked audio track of
// `disc` (BuildRipTasks); the rip log's header gets the drive, the disc's
// TOC, ids and layout, and the CUE sheet the disc's layout. Fails as
// BuildRipTasks does; an empty task list is no failure.
ResultOf<RipPlan> PlanRip(const cd::CDInfo& disc, const std::set<int>& tickedTracks, const RipRequest& request,
                          const RipNoteSink& note);

// Turns a plan of every audio track into the rip of one disc image: all
// the audio from sector 0 to the end of the last track in one file, named
// as the rip's side files. Fails without tasks.
Result PlanDiscImage(RipPlan& plan);

}  // namespace quaverly::rip
