#include "rip/RipPlan.h"

#include "cd/CDInfo.h"

namespace quaverly::rip {

ResultOf<RipPlan> PlanRip(const cd::CDInfo& disc, const std::set<int>& tickedTracks, const RipRequest& request,
                          const RipNoteSink& note) {
  const std::filesystem::path ini = request.paths.BrondelIni();
  cd::RipConfig config;
  config.Load(ini, request.paths);
  const std::filesystem::path folder =
      request.outputFolder.empty() ? std::filesystem::path(config.MP3OutputDir) : request.outputFolder;
  auto tasks = BuildRipTasks(disc, tickedTracks, config, folder, request.outputSettings.outputFormat, note);
  if (!tasks) return tasks.status();
  RipPlan plan;
  plan.tasks = std::move(*tasks);
  plan.settings.config = std::move(config);
  plan.settings.outputSettings = request.outputSettings;
  plan.settings.brondelIni = PrivateProfile::Load(ini);
  plan.settings.programFolder = request.paths.programDir;
  return plan;
}

}  // namespace quaverly::rip
