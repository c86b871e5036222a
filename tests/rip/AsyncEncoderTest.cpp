/*
 * Exercises a ring of fixed-size sample slots and the threaded encoder that queues blocks for a
 * worker. The tests play the producer: they call Write, then WaitForFinished, and read what the
 * worker passed to a recording encoder. A callback in that encoder delays or fails chosen blocks,
 * which makes the timing of the two threads controllable. The recorder is declared before the
 * async encoder in each test, so it is destroyed after it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "rip/AsyncEncoder.h"
#include "rip/Encoder.h"
#include "rip/FifoBuffer.h"

namespace quaverly::rip {
namespace {

using namespace std::chrono_literals;

// Records the blocks it is given; `onBlock` may hold it up or fail it.
class RecordingEncoder : public CEncoder {
 public:
  // The table lookup is dereferenced unchecked, so type 10 must have a row. The environment is
  // default-built, without settings.
  RecordingEncoder() : CEncoder(*FindEncoderType(10), EncoderEnvironment{}) {}
  // The index is taken under the lock, but the callback runs outside it, so a callback that blocks
  // does not also block a test calling blocks(). A block the callback fails uses up an index but
  // is not recorded.
  Result EncodeBlock(int16_t* samples, std::size_t count) override {
    std::size_t index;
    {
      std::lock_guard lock(mutex_);
      index = calls_++;
    }
    // Calling an empty std::function throws, so tests that set no callback skip this step.
    if (onBlock) {
      Result r = onBlock(index);
      if (!r) return r;
    }
    std::lock_guard lock(mutex_);
    blocks_.emplace_back(samples, samples + count);
    return Result::Ok();
  }
  Result CloseStream() override {
    closed = true;
    return Result::Ok();
  }
  // Hands out a copy made under the lock, because the worker may still be appending while the test
  // looks.
  std::vector<std::vector<int16_t>> blocks() {
    std::lock_guard lock(mutex_);
    return blocks_;
  }

  // Not guarded by the mutex: set it before the async encoder is constructed, as the tests do,
  // since the worker reads it.
  std::function<Result(std::size_t)> onBlock;
  std::atomic<bool> closed{false};

 private:
  std::mutex mutex_;
  std::size_t calls_ = 0;
  std::vector<std::vector<int16_t>> blocks_;
};

// Consecutive values make order and cuts visible: Block(20, 6) is 20 to 25, so its second slot
// must start at 24.
std::vector<int16_t> Block(int16_t first, std::size_t n = 4) {
  std::vector<int16_t> b(n);
  std::iota(b.begin(), b.end(), first);
  return b;
}

TEST(FifoBuffer, KeepsBlocksInOrderAndCountsFreeSlots) {
  CFifoBuffer ring;
  ASSERT_TRUE(ring.Init(4, 256));
  int16_t out[4] = {};
  EXPECT_EQ(ring.Read(out), 0u);
  EXPECT_EQ(ring.BuffersAvailable(), 256u);
  // Block 0 is written with 2 samples and the other 128 with 4, so that the reads below can show
  // each slot keeps its own length.
  for (int i = 0; i < 129; ++i) ASSERT_EQ(ring.Write(Block(static_cast<int16_t>(i)).data(), i == 0 ? 2 : 4), i == 0 ? 2u : 4u);
  // 256 slots less 129 written leaves 127; the two reads that follow bring it to 129.
  EXPECT_EQ(ring.BuffersAvailable(), 127u);
  EXPECT_EQ(ring.Read(out), 2u);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 1);
  EXPECT_EQ(ring.Read(out), 4u);
  // Block 1 holds 1, 2, 3, 4, so its last sample is 4.
  EXPECT_EQ(out[3], 4);
  EXPECT_EQ(ring.BuffersAvailable(), 129u);
  // A block larger than a slot is cut to the slot.
  EXPECT_EQ(ring.Write(Block(0, 6).data(), 6), 4u);

  CFifoBuffer full;
  // Two slots take two blocks: none is held back to tell a full ring from an empty one.
  ASSERT_TRUE(full.Init(1, 2));
  const int16_t s = 7;
  EXPECT_EQ(full.Write(&s, 1), 1u);
  EXPECT_EQ(full.Write(&s, 1), 1u);
  EXPECT_EQ(full.Write(&s, 1), 0u);  // never overwrites a block not yet read
  EXPECT_EQ(full.Read(out), 1u);
  EXPECT_EQ(full.Read(out), 1u);
  // The refused third write left nothing behind, so the ring is empty after two reads.
  EXPECT_EQ(full.Read(out), 0u);
}

TEST(AsyncEncoder, ABlockWrittenRightAfterConstructionIsEncoded) {
  RecordingEncoder encoder;
  std::stop_source stop;
  CAsyncEncoder async(encoder, stop.get_token(), 4, 256);
  ASSERT_TRUE(async.Write(Block(10).data(), 4).ok());
  // More than a slot is spread over slots of at most 4 samples.
  ASSERT_TRUE(async.Write(Block(20, 6).data(), 6).ok());
  // Must come before the recorded blocks are compared; until it returns the worker may still have
  // queued blocks to encode.
  ASSERT_TRUE(async.WaitForFinished().ok());
  // The six samples arrive as 20 to 23 and then 24, 25: the last slot stays short and is not
  // padded.
  EXPECT_EQ(encoder.blocks(), (std::vector<std::vector<int16_t>>{Block(10), Block(20), {24, 25}}));
}

TEST(AsyncEncoder, TheProducerWaitsWhileFewerThanHalfTheSlotsAreFree) {
  RecordingEncoder encoder;
  // One promise tells the test that the worker has taken block 0, the other lets the worker go on.
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  encoder.onBlock = [&](std::size_t i) {
    // Only the first block signals and waits; a second set_value on the same promise would throw.
    if (i == 0) {
      entered.set_value();
      released.wait();
    }
    return Result::Ok();
  };
  std::stop_source stop;
  CAsyncEncoder async(encoder, stop.get_token(), 4, 256);
  ASSERT_TRUE(async.Write(Block(0).data(), 4).ok());
  // Without this wait block 0 might still occupy a slot, and the count of free slots below would
  // be off by one.
  entered.get_future().wait();  // the worker holds block 0; the ring is empty again
  // The last of these writes finds 128 free slots, exactly half of 256, and still goes through; it
  // leaves 127.
  for (int i = 1; i <= 129; ++i) ASSERT_TRUE(async.Write(Block(static_cast<int16_t>(i)).data(), 4).ok());
  // 127 slots free: the next write waits until a read frees the 128th.
  auto blocked = std::async(std::launch::async, [&] { return async.Write(Block(130).data(), 4).ok(); });
  EXPECT_EQ(blocked.wait_for(300ms), std::future_status::timeout);
  release.set_value();
  ASSERT_EQ(blocked.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(blocked.get());
  ASSERT_TRUE(async.WaitForFinished().ok());
  const auto blocks = encoder.blocks();
  ASSERT_EQ(blocks.size(), 131u);
  for (int i = 0; i <= 130; ++i) EXPECT_EQ(blocks[i], Block(static_cast<int16_t>(i))) << i;
}

TEST(AsyncEncoder, AnEncoderFailureReachesTheProducer) {
  RecordingEncoder encoder;
  // Indexes start at 0, so the third block fails.
  encoder.onBlock = [](std::size_t i) { return i == 2 ? Result::Error("disk full") : Result::Ok(); };
  std::stop_source stop;
  CAsyncEncoder async(encoder, stop.get_token(), 4, 16);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(async.Write(Block(0).data(), 4).ok());
  (void)async.Write(Block(0).data(), 4);  // the block that fails
  Result later;
  // The failure happens on the worker, so a later write reports it only after some delay. The loop
  // polls for up to 200 times 10 ms, about 2 s, and relies on a default Result being ok to start.
  for (int tries = 0; tries < 200 && later.ok(); ++tries) {
    std::this_thread::sleep_for(10ms);
    later = async.Write(Block(0).data(), 4);
  }
  EXPECT_EQ(later.text(), "disk full");
  const Result finished = async.WaitForFinished();
  EXPECT_EQ(finished.text(), "disk full");
  // The failed block is not recorded and no later one is encoded, which leaves the first two.
  EXPECT_EQ(encoder.blocks().size(), 2u);
}

TEST(AsyncEncoder, AStopEndsBothSides) {
  RecordingEncoder encoder;
  // At 20 ms a block, all 1000 would take 20 s, so the producer is still busy when the stop comes
  // at 100 ms.
  encoder.onBlock = [](std::size_t) {
    std::this_thread::sleep_for(20ms);
    return Result::Ok();
  };
  std::stop_source stop;
  CAsyncEncoder async(encoder, stop.get_token(), 4, 16);
  auto producer = std::async(std::launch::async, [&] {
    // Results are dropped because writes after the stop may fail. The remaining calls must still
    // return quickly, or the producer misses its 2 s limit.
    for (int i = 0; i < 1000; ++i) (void)async.Write(Block(0).data(), 4);
  });
  std::this_thread::sleep_for(100ms);
  const auto stoppedAt = std::chrono::steady_clock::now();
  stop.request_stop();
  ASSERT_EQ(producer.wait_for(2s), std::future_status::ready);
  const Result finished = async.WaitForFinished();
  EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, 1s);
  EXPECT_FALSE(finished.ok());
  EXPECT_LT(encoder.blocks().size(), 1000u);
}

TEST(AsyncEncoder, ASlowEncoderIsStoppedAfterTheFinishLimit) {
  RecordingEncoder encoder;
  // The callback needs the async encoder, which is constructed after it. The pointer is atomic
  // because the worker may read it while the test sets it, and null counts as not stopped.
  std::atomic<CAsyncEncoder*> owner{nullptr};
  // Each block takes until the worker is told to stop (at most 5 s).
  encoder.onBlock = [&](std::size_t) {
    for (int i = 0; i < 500 && !(owner.load() && owner.load()->StopRequested()); ++i) std::this_thread::sleep_for(10ms);
    return Result::Ok();
  };
  std::stop_source stop;
  // The last argument is the finish limit: 100 ms, far less than the 5 s a block can take.
  CAsyncEncoder async(encoder, stop.get_token(), 4, 16, {}, 100ms);
  owner = &async;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(async.Write(Block(0).data(), 4).ok());
  const auto start = std::chrono::steady_clock::now();
  const Result finished = async.WaitForFinished();
  // Staying under 2 s shows that the wait ended through the stop and not through the block's own 5
  // s limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_FALSE(finished.ok());
  EXPECT_NE(finished.text().find("did not finish"), std::string::npos) << finished.text();
  EXPECT_TRUE(async.StopRequested());
  EXPECT_EQ(encoder.blocks().size(), 1u);  // the block in hand is completed, no later one started
  EXPECT_TRUE(encoder.CloseStream().ok());
  EXPECT_TRUE(encoder.closed);
}

}  // namespace
}  // namespace quaverly::rip
