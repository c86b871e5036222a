#pragma once
#include <chrono>
#include <memory>

namespace quaverly::cd {

// The extraction's waits (after a failed read, between retries, the
// spin-up time) go through here, so tests can run them in no time.
class ExtractClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~ExtractClock() = default;
  virtual TimePoint Now() = 0;
  virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

// The steady clock, waiting for real.
std::shared_ptr<ExtractClock> SystemExtractClock();

}  // namespace quaverly::cd
