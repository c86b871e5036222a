#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "rip/RipState.h"
#include "rip/TrackProof.h"

namespace quaverly::rip {

// The rip dialog as the rip worker sees it: the Qt dialog queues each call
// to the GUI thread, the CLI prints, tests record. Progress numbers are not
// pushed: the display reads them from the job's RipState on its own clock.
class IRipDialog {
 public:
  virtual ~IRipDialog() = default;
  // A new step of the current task (title "Ripping CD (%d / %d)...", the
  // percent back to 0, the clock restarted).
  virtual void SetMode(RipMode mode, int currentTask, int taskCount) = 0;
  // A line just written to the disc's status log, without its line feed.
  virtual void StatusLine(const std::string& line) = 0;
  // A message for the user (folder or file cannot be created, input cannot
  // be opened, encoder cannot be loaded). It must not wait for the user
  // once the job has been asked to stop.
  virtual void ShowMessage(const std::string& text) = 0;
  // A ripped track's checksums and proof, as soon as they are known.
  virtual void TrackChecked(const TrackRecord&) {}
  // Every task's outcome and the rip log (empty when none was written),
  // just before RipDone.
  virtual void RipSummary(const std::vector<TrackRecord>&, const std::filesystem::path&) {}
  // The worker has finished (tray unlocked, disc ejected when asked);
  // `success` is false when any task failed or the job was stopped.
  virtual void RipDone(bool success) = 0;
};

}  // namespace quaverly::rip
