// A rip as both front ends start it: the tasks of the ticked tracks and the
// job's settings, read once from the settings files.
#pragma once
#include <filesystem>
#include <set>
#include <vector>

#include "settings/EncoderSettings.h"
#include "common/AppPaths.h"
#include "common/Result.h"
#include "rip/RipJob.h"
#include "rip/RipTask.h"

namespace quaverly::cd {
class CDInfo;
}

namespace quaverly::rip {

// What the user chose for a rip.
struct RipRequest {
  AppPaths paths;                      // Brondel.ini, the program folder, the default folders
  std::filesystem::path outputFolder;  // empty: MP3OutputDir of the ripping settings
  EncoderSettings outputSettings;      // its outputFormat picks the encoder
};

// A snapshot: the job runs on these copies, so a later change of the
// settings file or of the window's choices never reaches a running rip.
struct RipPlan {
  std::vector<RipTask> tasks;
  RipJobSettings settings;
};

// Reads the ripping settings and builds one task per ticked audio track of
// `disc` (BuildRipTasks). Fails as BuildRipTasks does; an empty task list
// is no failure.
ResultOf<RipPlan> PlanRip(const cd::CDInfo& disc, const std::set<int>& tickedTracks, const RipRequest& request,
                          const RipNoteSink& note);

}  // namespace quaverly::rip
