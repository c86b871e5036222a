/*
 * Supplies the real clock behind ExtractClock: steady time that changes to the system time cannot
 * move, and sleeps that block the calling thread.
 */
#include "cd/ExtractClock.h"

#include <thread>

namespace quaverly::cd {
namespace {

class SystemClock : public ExtractClock {
 public:
  TimePoint Now() override { return std::chrono::steady_clock::now(); }
  void Sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

std::shared_ptr<ExtractClock> SystemExtractClock() { return std::make_shared<SystemClock>(); }

}  // namespace quaverly::cd
