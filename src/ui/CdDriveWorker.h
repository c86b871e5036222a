#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quaverly::ui {

// The one thread on which the window calls into the CD layer. The layer
// is a single instance without locks, and a command to a drive can take
// seconds (spin-up, a slow TOC), so every call runs here, one job after
// the other in the order posted, never on the GUI thread.
class CCdDriveWorker {
 public:
  CCdDriveWorker();
  // Finish().
  ~CCdDriveWorker();
  CCdDriveWorker(const CCdDriveWorker&) = delete;
  CCdDriveWorker& operator=(const CCdDriveWorker&) = delete;

  void Post(std::function<void()> job);
  // Forgets the jobs that have not started.
  void DropPending();
  // Runs the jobs still queued, then joins; nothing posted later runs.
  void Finish();

 private:
  void Run(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<std::function<void()>> jobs_;  // guarded by mutex_
  std::jthread thread_;                     // last: started when the rest is ready
};

}  // namespace quaverly::ui
