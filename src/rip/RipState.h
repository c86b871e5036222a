#pragma once
#include <atomic>
#include <cstdint>
#include <stop_token>

namespace quaverly::rip {

// What the display shows while a rip runs.
enum class RipMode : int { kIdle = 0, kExtracting = 1, kConverting = 2, kNormalising = 4, kPeakSearch = 8 };

// The state one rip job shares between its worker and whoever shows its
// progress: written by the worker, read by the display, Stop requested by
// the display. Owned by the job; single words, so atomics.
struct RipState {
  std::atomic<int> currentTask{0};
  std::atomic<int> taskCount{0};
  std::atomic<int> currentTrack{0};
  // Stop: its token reaches the extraction, the asynchronous encoder and
  // an external encoder.
  std::stop_source stopSource;
  std::atomic<int> percent{0};
  std::atomic<int> jitterPosition{50};
  std::atomic<int> jitterErrors{0};
  std::atomic<int> peak{0};
  std::atomic<double> factor{1.0};
  std::atomic<RipMode> mode{RipMode::kIdle};
  // Set with every mode change: the display restarts its clock.
  std::atomic<bool> restartClock{false};
  std::atomic<bool> finished{false};

  bool aborted() const { return stopSource.stop_requested(); }
  void RequestStop() { stopSource.request_stop(); }
};

}  // namespace quaverly::rip
