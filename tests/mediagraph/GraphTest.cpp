/*
 * Runs whole media graphs on files that ffmpeg makes for each test. The usual path renders a
 * source, swaps its first audio renderer for a chain that ends in a file, sets the range, runs to
 * the end and parses the WAV that comes out. Uncompressed output is compared byte for byte with
 * ffmpeg's own decode, while MP3 output is judged by its format fields and its decoded length.
 * Other tests cover refused connections, rendering of several streams and a run stopped early.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "Decoders.h"
#include "Devices.h"
#include "MediaGraph.h"
#include "Renderers.h"
#include "mediagraph/MediaTools.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace quaverly::mediagraph {
namespace {

class GraphTest : public testing::Test {
 protected:
  // A skip in SetUp also keeps the test body from running, so the tests can rely on ffmpeg being
  // there.
  void SetUp() override {
    if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is needed to make the media";
  }

  // Keeps the order of the graph's filter list, so index 0 is the renderer that WriteFirstAudio
  // replaces.
  static std::vector<Filter*> AudioRenderers(const Graph& g) {
    std::vector<Filter*> out;
    for (Filter* f : g.Filters())
      if (f->IsAudioRenderer()) out.push_back(f);
    return out;
  }

  // The graph takes over the filter; the returned pointer is only borrowed and must not be used
  // after the graph is gone.
  static Filter* Add(Graph& g, const char* clsid) {
    std::unique_ptr<Filter> f;
    EXPECT_EQ(CreateFilter(clsid, f), S_OK);
    Filter* added = nullptr;
    g.AddFilter(std::move(f), "", &added);
    return added;
  }

  // Replaces the first audio renderer with [MP3 compressor ->] WAV writer -> File Writer.
  static void WriteFirstAudio(Graph& g, const std::string& target, bool mp3) {
    Filter* renderer = AudioRenderers(g).at(0);
    // The upstream pin has to be fetched while the renderer is still connected, since it is the
    // renderer's input that leads to it.
    Pin* out = renderer->PinAt(PinDirection::kInput, 0)->ConnectedTo();
    // The renderer must go first, because an output that is still connected refuses a second
    // connection.
    ASSERT_EQ(g.RemoveFilter(renderer), S_OK);
    if (mp3) {
      std::unique_ptr<Filter> c;
      ASSERT_EQ(CreateFilterByDisplayName(kMp3CompressorDisplayName, c), S_OK);
      Filter* compressor = nullptr;
      g.AddFilter(std::move(c), "", &compressor);
      ASSERT_EQ(g.ConnectDirect(out, compressor->PinAt(PinDirection::kInput, 0)), S_OK);
      // From here on the WAV writer is fed by the compressor instead of the decoder.
      out = compressor->PinAt(PinDirection::kOutput, 0);
    }
    Filter* wav = Add(g, kClsidWavDest);
    Filter* file = Add(g, kClsidFileWriter);
    ASSERT_EQ(dynamic_cast<IFileSink*>(file)->SetFileName(target, nullptr), S_OK);
    ASSERT_EQ(g.ConnectDirect(out, wav->PinAt(PinDirection::kInput, 0)), S_OK);
    ASSERT_EQ(g.ConnectDirect(wav->PinAt(PinDirection::kOutput, 0), file->PinAt(PinDirection::kInput, 0)), S_OK);
  }

  static HRESULT RunToEnd(Graph& g) {
    // Without a sync source the run is not held to real time, so a source of some seconds need not
    // take that long.
    g.SetSyncSource(false);
    HRESULT hr = g.Run();
    if (Failed(hr)) return hr;
    // Each wait lasts at most a second and leaves the event at 0 on a timeout. The loop has no
    // overall limit, so a graph that signals nothing keeps the test waiting.
    long event = 0;
    while (event == 0) g.WaitForCompletion(1000, &event);
    hr = g.Stop();
    // An event other than completion counts as a failure even when Stop succeeds.
    return event == EC_COMPLETE ? hr : E_FAIL;
  }

  // Renders `source`, writes its first audio stream through the WAV writer
  // (compressed or not) over the range and reads the result back.
  test::RiffWave WriteAudio(const std::string& source, bool mp3, int64_t start = 0, int64_t stop = kOpenEnd) {
    const std::string wav = dir / "out.wav";
    Graph g;
    EXPECT_EQ(g.RenderFile(source), S_OK);
    WriteFirstAudio(g, wav, mp3);
    // The range is set after the chain is rebuilt and before the run, so it applies to the filters
    // that write the file.
    EXPECT_EQ(g.SetPositions(start, stop), S_OK);
    EXPECT_EQ(RunToEnd(g), S_OK);
    int64_t position = 0;
    g.GetCurrentPosition(&position);
    // With a fixed end the position must rest exactly there after the stop; an open end has no
    // such value to compare with.
    if (stop != kOpenEnd) {
      EXPECT_EQ(position, stop);
    }
    // Read only after RunToEnd has stopped the graph, as the reader rejects a file whose sizes do
    // not match its length.
    return test::ReadRiffWave(wav);
  }

  test::TempDir dir;
};

TEST_F(GraphTest, RendersEveryStreamIntoItsOwnChain) {
  const std::string video = dir / "v.mkv";
  ASSERT_TRUE(test::MakeVideo(video, 1, true, true));
  Graph g;
  ASSERT_EQ(g.RenderFile(video), S_OK);
  int videoRenderers = 0;
  // Each true counts as 1.
  for (Filter* f : g.Filters()) videoRenderers += f->IsVideoRenderer();
  EXPECT_EQ(videoRenderers, 1);
  const auto audio = AudioRenderers(g);
  ASSERT_EQ(audio.size(), 2u);
  // In stream order: the first chain carries the 44.1 kHz stream.
  EXPECT_EQ(audio[0]->PinAt(PinDirection::kInput, 0)->ConnectionType().wave.sampleRate, 44100u);
  EXPECT_EQ(audio[1]->PinAt(PinDirection::kInput, 0)->ConnectionType().wave.sampleRate, 22050u);
  int64_t duration = 0;
  ASSERT_EQ(g.GetDuration(&duration), S_OK);
  // Times are in units of 100 ns: one second is 1e7, and the tolerance is a tenth of a second.
  EXPECT_NEAR(static_cast<double>(duration), 1e7, 1e6);

  // Failure codes are negative HRESULTs, so these checks accept any error.
  EXPECT_LT(g.RenderFile(dir / "missing.flac"), 0);
  test::WriteTextFile(dir.path() / "junk.flac", "not media at all");
  EXPECT_LT(g.RenderFile(dir / "junk.flac"), 0);
}

TEST_F(GraphTest, ConnectionsNegotiateAndRefuse) {
  const std::string flac = dir / "a.flac";
  ASSERT_TRUE(test::MakeFlac(flac, 0.2, 8000, 1, "s16"));
  Graph g;
  ASSERT_EQ(g.RenderFile(flac), S_OK);
  Filter* renderer = AudioRenderers(g).at(0);
  Pin* in = renderer->PinAt(PinDirection::kInput, 0);
  Pin* decoded = in->ConnectedTo();
  Filter* wav = Add(g, kClsidWavDest);
  Filter* file = Add(g, kClsidFileWriter);
  // The decoder's output still feeds the renderer here.
  EXPECT_EQ(g.ConnectDirect(decoded, wav->PinAt(PinDirection::kInput, 0)), VFW_E_ALREADY_CONNECTED);
  // The pins are in the wrong order: the output has to come first.
  EXPECT_EQ(g.ConnectDirect(in, decoded), E_INVALIDARG);
  // The File Writer takes a byte stream, not samples.
  ASSERT_EQ(g.Disconnect(in), S_OK);
  // The refused attempt must also leave the output free, because the next line connects the same
  // pin.
  EXPECT_LT(g.ConnectDirect(decoded, file->PinAt(PinDirection::kInput, 0)), 0);
  EXPECT_EQ(g.ConnectDirect(decoded, wav->PinAt(PinDirection::kInput, 0)), S_OK);
  EXPECT_EQ(wav->PinAt(PinDirection::kInput, 0)->ConnectionType().wave.formatTag, kWaveFormatPcm);
  // Unknown components are refused.
  std::unique_ptr<Filter> none;
  EXPECT_EQ(CreateFilter("{00000000-0000-0000-0000-000000000000}", none), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CreateFilterByDisplayName("@device:cm:{33D9A761-90C8-11D0-BD43-00A0C911CE86}\\vorbis", none),
            MK_E_NOOBJECT);
}

// One FLAC layout and the WAV format expected from it; the name becomes part of the test name, so
// it must be unique and alphanumeric.
struct PcmCase {
  const char* name;
  int channels;
  const char* sampleFormat;  // what the FLAC holds
  const char* rawFormat;     // ffmpeg's raw output of the same width
  uint16_t formatTag;
  uint16_t bits;
};

// Test names show the case, not the bytes of the record.
void PrintTo(const PcmCase& c, std::ostream* os) { *os << c.name; }

class PcmOutputTest : public GraphTest, public testing::WithParamInterface<PcmCase> {};

TEST_P(PcmOutputTest, WritesTheDecodersOwnPcmSampleExact) {
  const PcmCase& c = GetParam();
  const std::string flac = dir / "in.flac";
  ASSERT_TRUE(test::MakeFlac(flac, 0.7, 48000, c.channels, c.sampleFormat));
  const test::RiffWave w = WriteAudio(flac, false);
  ASSERT_TRUE(w.valid);
  EXPECT_EQ(w.formatTag, c.formatTag);
  EXPECT_EQ(w.bits, c.bits);
  EXPECT_EQ(w.channels, c.channels);
  EXPECT_EQ(w.sampleRate, 48000u);
  const std::string reference = test::DecodeRaw(flac, c.rawFormat);
  ASSERT_FALSE(reference.empty());
  EXPECT_EQ(w.data.size(), reference.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print the whole audio data.
  EXPECT_TRUE(w.data == reference);
}

// The plain PCM tag is expected only for 16-bit stereo; 24 bits or six channels call for the
// extensible format.
INSTANTIATE_TEST_SUITE_P(Formats, PcmOutputTest,
                         testing::Values(PcmCase{"Stereo16", 2, "s16", "s16le", kWaveFormatPcm, 16},
                                         PcmCase{"Stereo24", 2, "s32", "s24le", kWaveFormatExtensible, 24},
                                         PcmCase{"Surround16", 6, "s16", "s16le", kWaveFormatExtensible, 16}),
                         [](const auto& info) { return info.param.name; });

TEST_F(GraphTest, RangeCutsSampleExact) {
  const std::string flac = dir / "in.flac";
  ASSERT_TRUE(test::MakeFlac(flac, 3, 44100, 2, "s16"));
  // Cuts the second from 1 s to 2 s out of a 3 s file. At 4 bytes per stereo frame that is 176400
  // bytes, starting at byte 176400 of the full decode.
  const test::RiffWave w = WriteAudio(flac, false, kUnitsPerSecond, 2 * kUnitsPerSecond);
  ASSERT_TRUE(w.valid);
  const std::string full = test::DecodeRaw(flac, "s16le");
  ASSERT_EQ(w.data.size(), 44100u * 4);
  EXPECT_TRUE(w.data == full.substr(44100 * 4, 44100 * 4));
}

struct Mp3Case {
  int rate, channels;
  uint32_t outRate;
  uint16_t outChannels;
};

// Gives names such as "44100Hz2ch", which hold only characters that test names allow.
std::string CaseName(const Mp3Case& c) { return std::to_string(c.rate) + "Hz" + std::to_string(c.channels) + "ch"; }
void PrintTo(const Mp3Case& c, std::ostream* os) { *os << CaseName(c); }

class Mp3OutputTest : public GraphTest, public testing::WithParamInterface<Mp3Case> {};

TEST_P(Mp3OutputTest, CompressesAtTheNearestRateInMonoOrStereo) {
  const Mp3Case& c = GetParam();
  const std::string flac = dir / "in.flac";
  ASSERT_TRUE(test::MakeFlac(flac, 1, c.rate, c.channels, "s16"));
  const test::RiffWave w = WriteAudio(flac, true);
  ASSERT_TRUE(w.valid);
  EXPECT_EQ(w.formatTag, kWaveFormatMpegLayer3);
  // 18 bytes of the basic wave format and 12 of the MP3 extension.
  EXPECT_EQ(w.fmt.size(), 30u);
  EXPECT_EQ(w.sampleRate, c.outRate);
  EXPECT_EQ(w.channels, c.outChannels);
  uint32_t avgBytes = 0;
  // The average byte rate sits at offset 8 of the fmt chunk.
  std::memcpy(&avgBytes, &w.fmt[8], 4);
  EXPECT_EQ(avgBytes, 16000u);  // 128 kbit/s
  // The data chunk is an MP3 stream another decoder plays.
  test::WriteTextFile(dir.path() / "frames.mp3", w.data);
  const std::string pcm = test::DecodeRaw(dir / "frames.mp3", "s16le");
  // Two bytes per sample: one second of 44100 Hz stereo is 176400 bytes.
  const double seconds = static_cast<double>(pcm.size()) / (2.0 * c.outChannels * c.outRate);
  // Encoder delay and padding may change the length by up to three frames of 1152 samples, about
  // 0.08 s at 44100 Hz.
  EXPECT_NEAR(seconds, 1.0, 3.0 * 1152 / c.outRate);
}

// 22000 and 6000 Hz move up to the next MP3 rate, 96000 Hz comes down to the highest one, and six
// channels are reduced to two.
INSTANTIATE_TEST_SUITE_P(Inputs, Mp3OutputTest,
                         testing::Values(Mp3Case{44100, 2, 44100, 2}, Mp3Case{22000, 1, 22050, 1},
                                         Mp3Case{96000, 2, 48000, 2}, Mp3Case{6000, 1, 8000, 1},
                                         Mp3Case{48000, 6, 48000, 2}),
                         [](const auto& info) { return CaseName(info.param); });

TEST_F(GraphTest, StoppedRunLeavesAValidPartialFile) {
  const std::string flac = dir / "in.flac", wav = dir / "out.wav";
  ASSERT_TRUE(test::MakeFlac(flac, 5, 44100, 2, "s16"));
  Graph g;
  ASSERT_EQ(g.RenderFile(flac), S_OK);
  WriteFirstAudio(g, wav, true);
  g.SetSyncSource(true);  // real time, so the stop comes early
  ASSERT_EQ(g.Run(), S_OK);
  long event = 0;
  // The 5 s source cannot finish in 300 ms of real time, so the wait must time out with no event
  // set.
  EXPECT_EQ(g.WaitForCompletion(300, &event), VFW_E_TIMEOUT);
  EXPECT_EQ(event, 0);
  int64_t position = 0;
  g.GetCurrentPosition(&position);
  EXPECT_GT(position, 0);
  EXPECT_LT(position, 5 * kUnitsPerSecond);
  ASSERT_EQ(g.Stop(), S_OK);
  const test::RiffWave w = test::ReadRiffWave(wav);
  ASSERT_TRUE(w.valid);
  EXPECT_GT(w.data.size(), 0u);
  // The whole file would take 80000 bytes at 128 kbit/s, so a smaller data chunk shows that the
  // run was cut short.
  EXPECT_LT(w.data.size(), 5u * 16000);
}

}  // namespace
}  // namespace quaverly::mediagraph
