/*
 * Checks how WmaReaderState cuts decoder samples of odd sizes into fetches of a fixed size, and
 * how DurationProgress turns sample durations into percent. A fake reader supplies numbered items
 * and counts the requests, so the tests can see both where a fetch resumes and whether the reader
 * is still being asked.
 */
#include <gtest/gtest.h>

#include <deque>

#include "pipeline/WmaReader.h"

namespace quaverly {
namespace {

// Hands out prepared samples, counting how often it is asked.
class FakeReader : public wm::IWmSyncReader {
 public:
  // The counter lives in the test, because the reader is handed over to the state and the test
  // keeps no pointer to it.
  FakeReader(std::deque<int> sampleItems, int* calls) : items_(std::move(sampleItems)), calls_(calls) {}
  wm::HRESULT Open(const std::string&) override { return wm::S_OK; }
  wm::HRESULT GetOutputFormat(wm::WaveFormatEx& f) override {
    f = wm::MakePcmFormat(2, 8000);
    return wm::S_OK;
  }
  wm::HRESULT GetSourceFormat(wm::WaveFormatEx& f) override { return GetOutputFormat(f); }
  wm::HRESULT GetMaxOutputSampleSize(uint32_t& bytes) override {
    bytes = 1 << 16;
    return wm::S_OK;
  }
  wm::HRESULT GetNextSample(wm::WmSample& s) override {
    ++*calls_;
    if (items_.empty()) return wm::NS_E_NO_MORE_SAMPLES;
    const int n = items_.front();
    items_.pop_front();
    // n counts 16-bit items, so the buffer takes 2 * n bytes.
    s.data.assign(static_cast<std::size_t>(n) * 2, 0);
    // Writes a running number into the low byte of each item. next_ carries on across samples, so
    // item 16,384 is recognisable wherever the cuts fall.
    for (int i = 0; i < n; ++i) s.data[static_cast<std::size_t>(2 * i)] = static_cast<uint8_t>(next_++);
    s.duration = n * 1000;
    return wm::S_OK;
  }
  wm::HRESULT Close() override { return wm::S_OK; }

 private:
  std::deque<int> items_;
  int* calls_;
  int next_ = 0;
};

TEST(WmaReaderState, FetchDeliversWhatIsLeftThenStopsAskingTheReader) {
  WmaReaderState state;
  int calls = 0;
  // 17,384 items: a full fetch of 16,384, then 1,000 left.
  ASSERT_TRUE(state.Open(std::make_unique<FakeReader>(std::deque<int>{10000, 6000, 1384}, &calls)));
  EXPECT_EQ(state.outputRate, 8000u);
  std::vector<int16_t> buffer(16384);
  int64_t duration = 0;

  // 10,000 + 6,000 leaves 384 to take from the third sample, and its other 1,000 items wait for
  // the next call.
  EXPECT_EQ(state.Fetch(buffer.data(), 16384, duration), 16384);
  EXPECT_EQ(duration, 1384 * 1000);  // the last sample taken
  EXPECT_FALSE(state.endReached());
  EXPECT_EQ(buffer[16383] & 0xFF, 16383 & 0xFF);

  EXPECT_EQ(state.Fetch(buffer.data(), 16384, duration), 1000);
  EXPECT_EQ(duration, -1);  // no new sample in this call
  EXPECT_TRUE(state.endReached());
  EXPECT_EQ(buffer[0] & 0xFF, 16384 & 0xFF);  // continues where it stopped

  const int callsAtEnd = calls;
  EXPECT_EQ(state.Fetch(buffer.data(), 16384, duration), 0);
  EXPECT_EQ(duration, -1);
  EXPECT_EQ(calls, callsAtEnd);

  // Close also resets the end flag, and a fetch on a closed state gives 0 items.
  state.Close();
  EXPECT_FALSE(state.endReached());
  EXPECT_EQ(state.Fetch(buffer.data(), 16384, duration), 0);
}

TEST(DurationProgress, NoPercentWithoutADuration) {
  DurationProgress unknown(0);
  EXPECT_EQ(unknown.Add(5'000'000), -1);
  DurationProgress known(20'000'000);
  // -1 means that no new sample came. It must not count: the next 5,000,000 of 20,000,000 still
  // gives exactly 25.
  EXPECT_EQ(known.Add(-1), -1);
  EXPECT_EQ(known.Add(5'000'000), 25);
  EXPECT_EQ(known.Add(16'000'000), 105);  // the bar clamps; the label skips it
}

}  // namespace
}  // namespace quaverly
