#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quaverly::cd {

// A manual-reset event: a transport signals it when a request completes.
// Set() notifies under the lock, so that once a waiter has seen the event
// set, the signalling side no longer touches it and it may be destroyed.
class CompletionEvent {
 public:
  void Set() {
    std::lock_guard lock(mutex_);
    set_ = true;
    cv_.notify_all();
  }
  bool IsSet() {
    std::lock_guard lock(mutex_);
    return set_;
  }
  void Reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
  }
  // True when the event was set within `timeout`.
  bool WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [this] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
};

}  // namespace quaverly::cd
