/*
 * Checks WMA decoding at two levels: through the stream interface, and through the reader of the
 * loaded module with a callback of the test's own. The suite encodes one song with ffmpeg and
 * measures how many PCM bytes ffmpeg decodes from it; that count is the yardstick for both levels.
 * Each fixture test works on a private copy of the song. Calls that might block run on a second
 * thread or wait with a deadline, since blocks are handed over between threads.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <thread>
#include <mutex>

#include "WmTestSupport.h"
#include "common/SharedModule.h"
#include "streams/SndStream.h"
#include "streams/SndStreamWma.h"
#include "support/TempDir.h"
#include "wmaudio/WmAudioReaderApi.h"

namespace quaverly::streams {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

SndStreamEnvironment Environment() { return {test::ProgramDir(), {}}; }

// Every byte of PCM a stream delivers with blocks of `block` bytes.
std::vector<uint8_t> ReadAll(ISndStream& stream, uint32_t block) {
  std::vector<uint8_t> all, buffer(block);
  for (;;) {
    const uint32_t got = stream.Read(buffer.data(), block);
    // Zero is the sole end signal; a short read just goes on with the next one.
    if (got == 0) return all;
    all.insert(all.end(), buffer.begin(), buffer.begin() + got);
  }
}

// What ffmpeg itself decodes from `path`, as 16-bit stereo at `rate`.
uintmax_t FfmpegDecodedBytes(const test::TempDir& dir, const std::string& path, int rate) {
  const std::string raw = dir / "ffmpeg.raw";
  // A failed run counts as 0 bytes, which SetUp then rejects.
  if (!test::RunFfmpeg({"-i", path, "-f", "s16le", "-ac", "2", "-ar", std::to_string(rate), raw})) return 0;
  return fs::file_size(raw);
}

// One WMA made by ffmpeg for the suite, and what ffmpeg decodes from it.
class WmaStream : public ::testing::Test {
 protected:
  // Encoding and decoding happen once for the whole suite, not once per test.
  static void SetUpTestSuite() {
    suiteDir_ = std::make_unique<test::TempDir>();
    const std::string path = *suiteDir_ / "song.wma";
    if (test::MakeFfmpegWma(path, 3.0, 44100, 2)) ffmpegBytes_ = FfmpegDecodedBytes(*suiteDir_, path, 44100);
  }
  static void TearDownTestSuite() { suiteDir_.reset(); }
  void SetUp() override {
    // Three seconds at 44,100 frames of 4 bytes are 529,200 bytes. If ffmpeg could not make or
    // decode the song the count is still 0, and this assertion keeps the test body from running.
    ASSERT_GT(ffmpegBytes_, 500'000u);
    // A private copy, because one test truncates its file.
    fs::copy_file(*suiteDir_ / "song.wma", wma_);
  }

  static std::unique_ptr<test::TempDir> suiteDir_;
  static uintmax_t ffmpegBytes_;
  test::TempDir dir_;
  // Must stay declared after dir_, as members are initialised in that order and this path is built
  // from it.
  std::string wma_ = dir_ / "song.wma";
};
std::unique_ptr<test::TempDir> WmaStream::suiteDir_;
uintmax_t WmaStream::ffmpegBytes_ = 0;

TEST_F(WmaStream, ReadsBackExactlyWhatFfmpegDecodesWhateverTheBufferSize) {
  const uintmax_t expected = ffmpegBytes_;
  // 0 stands for the stream's own buffer size. 4097 is no multiple of the 4-byte frame, so reads
  // end in the middle of frames and must continue there without losing a byte.
  for (const uint32_t block : {0u, 1000u, 4097u}) {
    auto stream = CreateSndStream(wma_, Environment());
    ASSERT_TRUE(stream->OpenStream(wma_));
    EXPECT_EQ(stream->bufferSize(), 65356u);
    EXPECT_EQ(stream->channels(), 2);
    EXPECT_EQ(stream->sampleRate(), 44100);
    EXPECT_GT(stream->GetBitrate(), 100'000);
    EXPECT_NEAR(static_cast<double>(stream->GetTotalTime()), 3000.0, 100.0);
    const auto pcm = ReadAll(*stream, block == 0 ? stream->bufferSize() : block);
    EXPECT_EQ(pcm.size(), expected) << "block " << block;
    EXPECT_GE(stream->percent(), 95);
    EXPECT_EQ(stream->CloseStream(), 1);
  }
}

TEST_F(WmaStream, AReadAfterTheEndReturnsNothingAfterAbout100Ms) {
  auto stream = CreateSndStream(wma_, Environment());
  ASSERT_TRUE(stream->OpenStream(wma_));
  // Drains the stream first, so the read timed below finds nothing left.
  ReadAll(*stream, 65356);
  std::vector<uint8_t> buffer(4096);
  const auto start = Clock::now();
  EXPECT_EQ(stream->Read(buffer.data(), 4096), 0u);
  const auto waited = Clock::now() - start;
  // The lower bound leaves some slack for timers, the upper one for a busy machine.
  EXPECT_GE(waited, 80ms);
  EXPECT_LT(waited, 1s);
}

TEST_F(WmaStream, StopReleasesAReaderThreadThatWaitsForABuffer) {
  auto stream = CreateSndStream(wma_, Environment());
  ASSERT_TRUE(stream->OpenStream(wma_));
  std::vector<uint8_t> buffer(100);
  ASSERT_EQ(stream->Read(buffer.data(), 100), 100u);  // the reader now holds a block and waits
  std::this_thread::sleep_for(50ms);
  // Closing and destroying run on another thread so that the wait below can have a deadline. The
  // future is declared after the stream, so it is destroyed first and its destructor joins the
  // task while the captured stream variable still exists.
  auto closed = std::async(std::launch::async, [&] {
    const int result = stream->CloseStream();
    stream.reset();
    return result;
  });
  ASSERT_EQ(closed.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(closed.get(), 1);
}

TEST_F(WmaStream, SeeksInMilliseconds) {
  auto stream = CreateSndStream(wma_, Environment());
  ASSERT_TRUE(stream->OpenStream(wma_));
  EXPECT_EQ(stream->Seek(2000, ISndStream::kSeekMilliseconds), 2000);
  const auto rest = ReadAll(*stream, 8192);
  // About one second is left: 44,100 frames of 4 bytes.
  EXPECT_NEAR(static_cast<double>(rest.size()), 176'400.0, 8192.0);
  // The current time counts from the start of the song, not from the seek target.
  EXPECT_GE(stream->GetCurrentTime(), 2000);
}

TEST_F(WmaStream, ATruncatedFileEndsTheReads) {
  const uintmax_t size = fs::file_size(wma_);
  // Half the file should give roughly half of the 529,200 bytes, about 264,600; the bounds below
  // are wide because the cut need not fall on a block border.
  fs::resize_file(wma_, size / 2);
  auto stream = CreateSndStream(wma_, Environment());
  ASSERT_TRUE(stream->OpenStream(wma_));
  // Runs with a deadline, so a read that never reports the end shows up as a failure.
  auto read = std::async(std::launch::async, [&] { return ReadAll(*stream, 65356).size(); });
  ASSERT_EQ(read.wait_for(10s), std::future_status::ready);
  const std::size_t bytes = read.get();
  EXPECT_GT(bytes, 100'000u);
  EXPECT_LT(bytes, 400'000u);
}

TEST(WmaStreamOpen, FailsForAFileThatIsNoWma) {
  test::TempDir dir;
  test::WriteTextFile(dir / "fake.wma", "not audio at all");
  // Built directly instead of by the factory, which gives access to errorText of the concrete
  // class.
  ISndStreamWMA stream(Environment());
  EXPECT_FALSE(stream.OpenStream(dir / "fake.wma"));
  EXPECT_EQ(stream.errorText(), "Could not open " + dir / "fake.wma");
  EXPECT_FALSE(stream.OpenStream(dir / "absent.wma"));
  EXPECT_EQ(stream.Read(nullptr, 0), 0u);
}

// The module's reader used directly, with a callback that takes every block.
class CollectingCallback final : public wm::IWMAudioReadCallback {
 public:
  wm::HRESULT QueryInterface(const uint8_t*, void** object) override {
    *object = this;
    return wm::S_OK;
  }
  uint32_t AddRef() override { return ++refs; }
  // Only counts and never deletes, because the callback lives on the test's stack.
  uint32_t Release() override { return --refs; }
  wm::HRESULT OnSample(const uint8_t*, uint32_t bytes, uint32_t) override {
    // The lock lets the test thread read the totals while the reader delivers.
    std::lock_guard lock(mutex);
    // The parameter hides the member of the same name, hence this->.
    this->bytes += bytes;
    return wm::S_OK;
  }
  wm::HRESULT OnStatus(wm::WmtStatus status, wm::HRESULT, const char*) override {
    std::lock_guard lock(mutex);
    statuses.push_back(status);
    changed.notify_all();
    return wm::S_OK;
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<wm::WmtStatus> statuses;
  uint64_t bytes = 0;
  // The test's own reference.
  int refs = 1;
};

TEST_F(WmaStream, TheModulesReaderGivesAttributesFormatBlocksAndTheEnd) {
  SharedModule module(test::ProgramDir() / "WmAudSDK.so");
  ASSERT_TRUE(module.loaded()) << module.error();
  const auto create = module.Function<WMAudioCreateReaderFn>("WMAudioCreateReader");
  ASSERT_NE(create, nullptr);
  CollectingCallback callback;
  wm::IWMAudioReader* reader = nullptr;
  // The last argument must be 0; 1 is refused even for a good file.
  EXPECT_EQ(create(wma_.c_str(), &callback, &reader, 1), wm::E_INVALIDARG);
  EXPECT_EQ(create((dir_ / "absent.wma").c_str(), &callback, &reader, 0), wm::NS_E_FILE_OPEN_FAILED);
  ASSERT_EQ(create(wma_.c_str(), &callback, &reader, 0), wm::S_OK);
  // One reference is the test's and one the reader's, so the two failed calls before kept none.
  EXPECT_EQ(callback.refs, 2);

  uint16_t count = 0;
  ASSERT_EQ(reader->GetAttributeCount(&count), wm::S_OK);
  std::map<std::string, std::vector<uint8_t>> attributes;
  for (uint16_t i = 0; i < count; ++i) {
    char name[64];
    uint8_t value[64];
    // Two bytes are too few for any of the names, which provokes the error for a small buffer
    // first.
    uint16_t nameLength = 2, valueLength = sizeof value;
    wm::WmAttrType type{};
    EXPECT_EQ(reader->GetAttributeByIndex(i, name, &nameLength, &type, value, &valueLength), wm::ASF_E_BUFFERTOOSMALL);
    // The length is passed by pointer, so it is set anew before the second call.
    nameLength = sizeof name;
    ASSERT_EQ(reader->GetAttributeByIndex(i, name, &nameLength, &type, value, &valueLength), wm::S_OK);
    attributes[name].assign(value, value + valueLength);
  }
  ASSERT_EQ(attributes.count("Duration"), 1u);
  uint64_t duration = 0;
  // Copied out because the byte vector holds no uint64_t object to point at.
  std::memcpy(&duration, attributes["Duration"].data(), 8);
  // The unit is 100 ns: 30,000,000 units are 3 s, with 0.1 s of tolerance.
  EXPECT_NEAR(static_cast<double>(duration), 30'000'000.0, 1'000'000.0);
  EXPECT_EQ(attributes.count("Bitrate"), 1u);
  // Read up to the first zero byte, so the value must include its terminator.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(attributes["Title"].data())), "Song");

  wm::WaveFormatEx format{};
  EXPECT_EQ(reader->GetOutputFormat(&format, 4), wm::ASF_E_BUFFERTOOSMALL);
  ASSERT_EQ(reader->GetOutputFormat(&format, sizeof format), wm::S_OK);
  EXPECT_EQ(format.channels, 2);
  EXPECT_EQ(format.samplesPerSec, 44100u);

  ASSERT_EQ(reader->Start(), wm::S_OK);
  EXPECT_EQ(reader->Seek(0), wm::NS_E_INVALID_REQUEST);  // not while running
  {
    // The block ends the lock before Stop, so a callback that is still running can take the mutex
    // and finish.
    std::unique_lock lock(callback.mutex);
    ASSERT_TRUE(callback.changed.wait_for(lock, 10s, [&] {
      return !callback.statuses.empty() && callback.statuses.back() == wm::kWmtEndOfFile;
    }));
    EXPECT_EQ(callback.statuses.front(), wm::kWmtStarted);
    EXPECT_EQ(callback.bytes, ffmpegBytes_);
  }
  EXPECT_EQ(reader->Stop(), wm::S_OK);
  EXPECT_EQ(reader->Release(), 0u);
  // The reader has given back its reference.
  EXPECT_EQ(callback.refs, 1);
}

}  // namespace
}  // namespace quaverly::streams
