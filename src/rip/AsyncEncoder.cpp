/*
 * Runs an encoder on a worker thread fed through a ring of sample blocks. Write fills slots and
 * ThreadProc empties them into the encoder; both wait on changed_ under mutex_ and wake at least
 * every 50 ms to look for a stop. An encoder failure ends the worker and stays in lastResult_ for
 * Write and WaitForFinished to return. After WaitForFinished the worker is gone, and a further
 * Write queues nothing.
 */
#include "rip/AsyncEncoder.h"

#include <algorithm>
#include <vector>

#include "rip/Encoder.h"

namespace quaverly::rip {
namespace {
// How often a waiting side looks at the stop request.
constexpr std::chrono::milliseconds kPoll{50};
}  // namespace

CAsyncEncoder::CAsyncEncoder(CEncoder& encoder, std::stop_token stop, std::size_t size, std::size_t count,
                             AsyncEncoderLog log, std::chrono::milliseconds finishLimit)
    : log_(log),
      ring_(log),
      stop_(std::move(stop)),
      encoder_(encoder),
      size_(std::max<std::size_t>(size, 1)),
      count_(std::max<std::size_t>(count, 2)),
      finishLimit_(finishLimit) {
  ring_.Init(size_, count_);
  // Running before the thread exists, so that a block written at once is
  // queued rather than refused.
  running_ = true;
  worker_ = std::jthread([this](std::stop_token own) { ThreadProc(std::move(own)); });
}

CAsyncEncoder::~CAsyncEncoder() {
  worker_.request_stop();
  // The worker reads from the ring, so it has to end before DeInit.
  if (worker_.joinable()) worker_.join();
  ring_.DeInit();
}

Result CAsyncEncoder::Write(const int16_t* samples, std::size_t n) {
  std::unique_lock lock(mutex_);
  std::size_t done = 0;
  // A stop, or the worker's end, leaves the remaining samples unqueued. The result is still the
  // encoder's, so a stop alone does not show up as an error here.
  while (running_ && !stop_.stop_requested()) {
    // The producer never fills the ring: half of it stays free.
    if (ring_.BuffersAvailable() < count_ / 2) {
      changed_.wait_for(lock, kPoll);
      continue;
    }
    if (done == n) break;
    done += ring_.Write(samples + done, n - done);
    changed_.notify_all();
    if (done == n) break;
  }
  return lastResult_;
}

void CAsyncEncoder::ThreadProc(std::stop_token own) {
  QV_DEBUG(log_.lifecycle, "Entering CAsyncEncoder::ThreadProc() ");
  std::vector<int16_t> block(size_);
  for (;;) {
    std::size_t n = 0;
    {
      std::unique_lock lock(mutex_);
      if (Stopping(own)) break;
      // All slots free means nothing is queued. finishing_ counts only then, so queued blocks are
      // encoded before the worker leaves.
      if (ring_.BuffersAvailable() == count_) {
        if (finishing_) break;
        changed_.wait_for(lock, kPoll);
        continue;
      }
      n = ring_.Read(block.data());
    }
    changed_.notify_all();
    if (n == 0) continue;
    // Encoded without the lock, so that a stop never finds the worker holding it.
    Result result = encoder_.EncodeBlock(block.data(), n);
    if (!result) {
      std::lock_guard lock(mutex_);
      lastResult_ = std::move(result);
      break;
    }
  }
  {
    std::lock_guard lock(mutex_);
    // Changed under the mutex, so that a waiting side cannot miss it between its check and its
    // wait.
    running_ = false;
  }
  changed_.notify_all();
  QV_DEBUG(log_.lifecycle, "Leaving CAsyncEncoder::ThreadProc() ");
}

Result CAsyncEncoder::WaitForFinished() {
  QV_DEBUG(log_.lifecycle, "Entering CAsyncEncoder::WaitForFinished() ");
  bool timedOut = false;
  {
    std::unique_lock lock(mutex_);
    finishing_ = true;
    changed_.notify_all();
    timedOut = !changed_.wait_for(lock, finishLimit_, [this] { return !running_; });
  }
  if (timedOut) {
    QV_DEBUG(log_.lifecycle, "CAsyncEncoder TimeOut !");
    worker_.request_stop();
  }
  if (worker_.joinable()) worker_.join();
  QV_DEBUG(log_.lifecycle, "Leaving CAsyncEncoder::WaitForFinished() ");

  std::lock_guard lock(mutex_);
  // An encoder failure is reported ahead of a time-out, and a time-out ahead of leftover blocks.
  if (!lastResult_) return lastResult_;
  if (timedOut)
    return Result::Error("The encoder did not finish within " + std::to_string(finishLimit_.count()) + " ms");
  // A block already taken out is encoded before the worker looks at a stop, so a slot still in use
  // holds audio that was not encoded.
  if (ring_.BuffersAvailable() != count_) return Result::Error("Encoding was stopped before the end of the track");
  return Result::Ok();
}

}  // namespace quaverly::rip
