/*
 * Runs posted jobs one at a time on a single thread. Post and Run share the queue under mutex_,
 * with wake_ signalling new work.
 */
#include "ui/CdDriveWorker.h"

namespace quaverly::ui {

CCdDriveWorker::CCdDriveWorker() : thread_([this](std::stop_token stop) { Run(std::move(stop)); }) {}

CCdDriveWorker::~CCdDriveWorker() { Finish(); }

// The joinable check lets the destructor follow an explicit Finish.
void CCdDriveWorker::Finish() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void CCdDriveWorker::Post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void CCdDriveWorker::DropPending() {
  std::lock_guard lock(mutex_);
  jobs_.clear();
}

void CCdDriveWorker::Run(std::stop_token stop) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      // A stop ends the wait, not the queue: what is posted still runs.
      wake_.wait(lock, stop, [this] { return !jobs_.empty(); });
      // Empty here only after a stop, once the queue is drained.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs unlocked, so a slow job does not block Post and a job may post another.
    job();
  }
}

}  // namespace quaverly::ui
