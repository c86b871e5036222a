// Encoding beside extraction: the producer (the rip worker) hands blocks of
// samples to a ring; a worker thread takes them out and feeds the encoder.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>

#include "common/Result.h"
#include "rip/FifoBuffer.h"

namespace quaverly::rip {

class CEncoder;

class CAsyncEncoder {
 public:
  // How long WaitForFinished lets the worker drain the ring.
  static constexpr std::chrono::milliseconds kFinishLimit{100'000};

  // Starts the worker over a ring of `count` (at least 2) slots of `size`
  // samples, `size` being at most the encoder's input block size. A stop
  // requested on `stop` ends both sides at their next check. The encoder is
  // not owned; its output stays the caller's to close.
  CAsyncEncoder(CEncoder& encoder, std::stop_token stop, std::size_t size, std::size_t count,
                AsyncEncoderLog log = {}, std::chrono::milliseconds finishLimit = kFinishLimit);
  // Abandons blocks not yet encoded (WaitForFinished drains them) and joins the worker.
  ~CAsyncEncoder();
  CAsyncEncoder(const CAsyncEncoder&) = delete;
  CAsyncEncoder& operator=(const CAsyncEncoder&) = delete;

  // Queues `n` samples (more than a slot are spread over several), waiting
  // while fewer than half of the slots are free. Returns the encoder's last
  // result: a failure from an earlier block reaches the producer here.
  Result Write(const int16_t* samples, std::size_t n);
  // Lets the worker encode what is queued and joins it. A worker that takes
  // longer than the finish limit is told to stop after its current block
  // and joined. Fails with the encoder's failure, on the time-out, or when
  // a stop left blocks unencoded.
  Result WaitForFinished();
  // True once the worker has been told to stop (time-out or destruction).
  bool StopRequested() const { return worker_.get_stop_token().stop_requested(); }

 private:
  void ThreadProc(std::stop_token own);
  bool Stopping(const std::stop_token& own) const { return own.stop_requested() || stop_.stop_requested(); }

  AsyncEncoderLog log_;
  CFifoBuffer ring_;
  mutable std::mutex mutex_;        // guards the ring's copies and the fields below
  std::condition_variable changed_;  // a slot was filled or freed, finishing set, worker ended
  Result lastResult_;
  std::stop_token stop_;
  bool finishing_ = false;
  bool running_ = false;
  CEncoder& encoder_;
  std::size_t size_;
  std::size_t count_;
  std::chrono::milliseconds finishLimit_;
  std::jthread worker_;  // last: started when everything else is set
};

}  // namespace quaverly::rip
