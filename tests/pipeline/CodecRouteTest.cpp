// Every codec route of the converter, source kind x target format, as one
// table. The source is written by our WAV writer or a peer tool (oggenc,
// lame, ffmpeg); the target is measured by a reader that is not the one the
// route wrote it with. What differs per route is a column.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "Mp3Frames.h"
#include "OggTestFiles.h"
#include "WmTestSupport.h"
#include "mediagraph/MediaTools.h"
#include "pipeline/FileConverter.h"
#include "support/Process.h"
#include "support/RecordingDialog.h"
#include "support/ResultAssert.h"
#include "support/TempDir.h"
#include "support/WavFixture.h"

namespace quaverly {
namespace {
namespace fs = std::filesystem;

enum class Source {
  kWav,           // our writer
  kOgg,           // oggenc -q 3, tagged
  kMp3,           // lame -b 128
  kWma,           // ffmpeg's wmav2, tagged
  kProtectedWma,  // the same, marked as protected content
  kFlac,          // ffmpeg; no codec module reads it, the media engine does
};

// Who decodes the target for its format and length.
enum class Measure {
  kSndfile,     // libsndfile (WAV)
  kVorbisfile,  // libvorbisfile (Ogg), then ogginfo and oggdec
  kFfmpeg,      // the ffmpeg program
  kWmReader,    // our sync reader, which makes up for the frame the decoder drops
};

// What the target's length is compared with, at the target's rate.
enum class LengthReference {
  kSourceFrames,  // the frames the source was made of
  kPeerDecode,    // a peer's decode of the source (oggdec for Ogg, else ffmpeg)
};

struct Route {
  const char* name;
  Source source;
  int sourceChannels, sourceRate;
  int64_t sourceFrames;
  int targetFormat;
  int channels, rate;  // of the target
  Measure measure;
  LengthReference reference = LengthReference::kSourceFrames;
  int64_t shortBy = 0, longBy = 0;  // allowed difference from the reference length
  bool sampleExact = false;         // items equal to the peer's decode of the source
  bool oggJobRates = false;         // header rates 32,000/128,000/128,000 of the job's Ogg indices 0 and 8
  int8_t mp3Cbr = 8;                // the job's MP3 bit rate index
  int mp3Kbps = 128;                // what every frame of an MP3 target carries
  bool replacesAnOlderFile = false; // the target exists and the user chose to overwrite it
};

void PrintTo(const Route& route, std::ostream* os) { *os << route.name; }

const Route kRoutes[] = {
    // WAV sources, read by libsndfile.
    {.name = "WavToMp3Mono22050", .source = Source::kWav, .sourceChannels = 1, .sourceRate = 22050,
     .sourceFrames = 22050, .targetFormat = kFormatMp3, .channels = 1, .rate = 22050, .measure = Measure::kFfmpeg},
    // 30,001 stereo frames end in a block of 2 items; 6,000 mono frames in
    // exactly half a block; 12,000 in exactly one. At 22,050 Hz mono the
    // encoder cannot keep the job's limits.
    {.name = "WavToOggStereo30001", .source = Source::kWav, .sourceChannels = 2, .sourceRate = 44100,
     .sourceFrames = 30001, .targetFormat = kFormatOgg, .channels = 2, .rate = 44100, .measure = Measure::kVorbisfile,
     .oggJobRates = true},
    {.name = "WavToOggMono22050HalfBlock", .source = Source::kWav, .sourceChannels = 1, .sourceRate = 22050,
     .sourceFrames = 6000, .targetFormat = kFormatOgg, .channels = 1, .rate = 22050, .measure = Measure::kVorbisfile},
    {.name = "WavToOggMono48000OneBlock", .source = Source::kWav, .sourceChannels = 1, .sourceRate = 48000,
     .sourceFrames = 12000, .targetFormat = kFormatOgg, .channels = 1, .rate = 48000, .measure = Measure::kVorbisfile,
     .oggJobRates = true},
    {.name = "WavToOggEmpty", .source = Source::kWav, .sourceChannels = 2, .sourceRate = 44100, .sourceFrames = 0,
     .targetFormat = kFormatOgg, .channels = 2, .rate = 44100, .measure = Measure::kVorbisfile, .oggJobRates = true},
    {.name = "WavToWmaStereo", .source = Source::kWav, .sourceChannels = 2, .sourceRate = 44100,
     .sourceFrames = 88200, .targetFormat = kFormatWma, .channels = 2, .rate = 44100, .measure = Measure::kWmReader,
     .shortBy = 0, .longBy = 2048},

    // Ogg sources: sample-exact against oggdec; the exact length survives
    // into MP3 through its Info frame; surround is folded to stereo for MP3,
    // and WMA is always requested as 44,100 Hz stereo. The WMA writer pads
    // its last block; our reader makes up for the frame the decoder drops.
    {.name = "OggToWavMono", .source = Source::kOgg, .sourceChannels = 1, .sourceRate = 44100, .sourceFrames = 77777,
     .targetFormat = kFormatWav, .channels = 1, .rate = 44100, .measure = Measure::kSndfile,
     .reference = LengthReference::kPeerDecode, .sampleExact = true},
    {.name = "OggToWavStereo", .source = Source::kOgg, .sourceChannels = 2, .sourceRate = 44100,
     .sourceFrames = 77777, .targetFormat = kFormatWav, .channels = 2, .rate = 44100, .measure = Measure::kSndfile,
     .reference = LengthReference::kPeerDecode, .sampleExact = true},
    {.name = "OggToMp3Mono22050", .source = Source::kOgg, .sourceChannels = 1, .sourceRate = 22050,
     .sourceFrames = 54321, .targetFormat = kFormatMp3, .channels = 1, .rate = 22050, .measure = Measure::kFfmpeg},
    {.name = "OggToMp3Stereo44100", .source = Source::kOgg, .sourceChannels = 2, .sourceRate = 44100,
     .sourceFrames = 54321, .targetFormat = kFormatMp3, .channels = 2, .rate = 44100, .measure = Measure::kFfmpeg},
    {.name = "OggToMp3Surround48000", .source = Source::kOgg, .sourceChannels = 6, .sourceRate = 48000,
     .sourceFrames = 54321, .targetFormat = kFormatMp3, .channels = 2, .rate = 48000, .measure = Measure::kFfmpeg},
    {.name = "OggToWmaMono22050", .source = Source::kOgg, .sourceChannels = 1, .sourceRate = 22050,
     .sourceFrames = 44100, .targetFormat = kFormatWma, .channels = 2, .rate = 44100, .measure = Measure::kWmReader,
     .shortBy = 64, .longBy = 2048},
    {.name = "OggToWmaMono22050ByFfmpeg", .source = Source::kOgg, .sourceChannels = 1, .sourceRate = 22050,
     .sourceFrames = 44100, .targetFormat = kFormatWma, .channels = 2, .rate = 44100, .measure = Measure::kFfmpeg,
     .shortBy = 0, .longBy = 2048, .replacesAnOlderFile = true},
    {.name = "OggToWmaSurround48000", .source = Source::kOgg, .sourceChannels = 6, .sourceRate = 48000,
     .sourceFrames = 96000, .targetFormat = kFormatWma, .channels = 2, .rate = 44100, .measure = Measure::kFfmpeg,
     .shortBy = 0, .longBy = 2048, .replacesAnOlderFile = true},

    // MP3 and WMA sources arrive as stereo at the reader's rate, as long as
    // a peer decodes them (the LAME header's delay and padding are honoured).
    // MP3 to MP3 is encoded again at the job's rate, never copied.
    {.name = "Mp3ToOgg", .source = Source::kMp3, .sourceChannels = 2, .sourceRate = 44100, .sourceFrames = 66150,
     .targetFormat = kFormatOgg, .channels = 2, .rate = 44100, .measure = Measure::kVorbisfile},
    {.name = "Mp3ToMp3AtTheJobRate", .source = Source::kMp3, .sourceChannels = 2, .sourceRate = 44100,
     .sourceFrames = 88200, .targetFormat = kFormatMp3, .channels = 2, .rate = 44100, .measure = Measure::kFfmpeg,
     .mp3Cbr = 13, .mp3Kbps = 320},
    {.name = "WmaToWav", .source = Source::kWma, .sourceChannels = 2, .sourceRate = 44100, .sourceFrames = 66150,
     .targetFormat = kFormatWav, .channels = 2, .rate = 44100, .measure = Measure::kSndfile,
     .reference = LengthReference::kPeerDecode, .sampleExact = true},
    {.name = "WmaToMp3", .source = Source::kWma, .sourceChannels = 2, .sourceRate = 44100, .sourceFrames = 66150,
     .targetFormat = kFormatMp3, .channels = 2, .rate = 44100, .measure = Measure::kFfmpeg,
     .reference = LengthReference::kPeerDecode},
    {.name = "WmaToWma", .source = Source::kWma, .sourceChannels = 2, .sourceRate = 44100, .sourceFrames = 66150,
     .targetFormat = kFormatWma, .channels = 2, .rate = 44100, .measure = Measure::kFfmpeg,
     .reference = LengthReference::kPeerDecode, .shortBy = 0, .longBy = 2048},
    {.name = "WmaMono22050ToOgg", .source = Source::kWma, .sourceChannels = 1, .sourceRate = 22050,
     .sourceFrames = 44100, .targetFormat = kFormatOgg, .channels = 2, .rate = 22050, .measure = Measure::kVorbisfile,
     .reference = LengthReference::kPeerDecode},

    // Other inputs go to the media engine, which writes an MPEG file whose
    // Info frame keeps the exact length; to Ogg they are decoded like WMA.
    {.name = "FlacToWavThroughTheEngine", .source = Source::kFlac, .sourceChannels = 2, .sourceRate = 44100,
     .sourceFrames = 22050, .targetFormat = kFormatWav, .channels = 2, .rate = 44100, .measure = Measure::kSndfile,
     .reference = LengthReference::kPeerDecode, .sampleExact = true},
    {.name = "FlacToMp3ThroughTheEngine", .source = Source::kFlac, .sourceChannels = 2, .sourceRate = 44100,
     .sourceFrames = 66150, .targetFormat = kFormatMp3, .channels = 2, .rate = 44100, .measure = Measure::kFfmpeg},
    {.name = "FlacMono22050ToOgg", .source = Source::kFlac, .sourceChannels = 1, .sourceRate = 22050,
     .sourceFrames = 44100, .targetFormat = kFormatOgg, .channels = 2, .rate = 22050, .measure = Measure::kVorbisfile,
     .reference = LengthReference::kPeerDecode},
};

// A file of `kind` holding a tone of the given shape, or "" with the reason
// recorded as a test failure.
std::string MakeSource(const test::TempDir& dir, Source kind, int channels, int rate, int64_t frames) {
  const std::string wav = dir / "tone.wav";
  test::WriteWav(wav, rate, channels, test::MakeTone(rate, channels, frames));
  const double seconds = static_cast<double>(frames) / rate;
  switch (kind) {
    case Source::kWav:
      return wav;
    case Source::kOgg: {
      const std::string ogg = dir / "source.ogg";
      const auto r = test::RunProgram({"oggenc", "-Q", "-q", "3", "-t", "Title", "-a", "Artist", "-l", "Album", "-c",
                                       "COMMENT=Comment", "-o", ogg, wav});
      EXPECT_EQ(r.exitCode, 0) << r.err;
      return r.exitCode == 0 ? ogg : "";
    }
    case Source::kMp3: {
      const std::string mp3 = dir / "source.mp3";
      const auto r = test::RunProgram({"lame", "--quiet", "-b", "128", wav, mp3});
      EXPECT_EQ(r.exitCode, 0) << r.err;
      return r.exitCode == 0 ? mp3 : "";
    }
    case Source::kWma:
    case Source::kProtectedWma: {
      const std::string wma = dir / "source.wma";
      bool made = test::MakeFfmpegWma(wma, seconds, rate, channels);
      if (made && kind == Source::kProtectedWma) made = test::ProtectWma(wma, test::Protection::kContentEncryption);
      EXPECT_TRUE(made);
      return made ? wma : "";
    }
    case Source::kFlac: {
      const std::string flac = dir / "source.flac";
      const bool made = test::MakeFlac(flac, seconds, rate, channels, "s16");
      EXPECT_TRUE(made);
      return made ? flac : "";
    }
  }
  return "";
}

// What a peer decoder makes of the source.
test::WavContent PeerDecode(const std::string& source, Source kind, const test::TempDir& dir) {
  if (kind != Source::kOgg) return test::DecodeWithFfmpeg(source);
  const std::string wav = dir / "oggdec.wav";
  EXPECT_EQ(test::RunProgram({"oggdec", "-Q", "-o", wav, source}).exitCode, 0);
  return test::ReadWav(wav);
}

struct Measured {
  int channels = 0;
  long rate = 0;
  int64_t frames = 0;
  std::vector<int16_t> items;  // not for Ogg, whose length libvorbisfile gives exactly
};

Measured MeasureTarget(const std::string& target, Measure how) {
  Measured m;
  switch (how) {
    case Measure::kSndfile:
    case Measure::kFfmpeg: {
      test::WavContent pcm = how == Measure::kSndfile ? test::ReadWav(target) : test::DecodeWithFfmpeg(target);
      m.channels = pcm.channels;
      m.rate = pcm.sampleRate;
      m.frames = pcm.channels ? static_cast<int64_t>(pcm.items.size()) / pcm.channels : 0;
      m.items = std::move(pcm.items);
      break;
    }
    case Measure::kVorbisfile: {
      const test::OggFacts facts = test::ReadOggFacts(target);
      EXPECT_TRUE(facts.ok);
      m.channels = facts.channels;
      m.rate = facts.rate;
      m.frames = facts.frames;
      break;
    }
    case Measure::kWmReader: {
      test::Decoded pcm = test::DecodeAll(target);
      EXPECT_TRUE(pcm.ok);
      m.channels = 2;
      m.rate = pcm.rate;
      m.frames = static_cast<int64_t>(pcm.items.size() / 2);
      m.items = std::move(pcm.items);
      break;
    }
  }
  return m;
}

// No complaint from ogginfo, and oggdec gives back the same length.
void ExpectOggPeersAgree(const std::string& ogg, const Measured& measured, const test::TempDir& dir) {
  const test::ProcessResult info = test::RunProgram({"ogginfo", ogg});
  EXPECT_EQ(info.exitCode, 0) << info.out << info.err;
  for (const char* word : {"WARNING", "ERROR", "Warning", "Error"}) {
    EXPECT_EQ(info.out.find(word), std::string::npos) << info.out;
    EXPECT_EQ(info.err.find(word), std::string::npos) << info.err;
  }
  const std::string decoded = dir / "check.wav";
  ASSERT_EQ(test::RunProgram({"oggdec", "-Q", "-o", decoded, ogg}).exitCode, 0);
  EXPECT_EQ(test::ReadWav(decoded).items.size(), static_cast<std::size_t>(measured.frames * measured.channels));
}

void ExpectMp3Frames(const std::string& mp3, const Route& route) {
  const std::vector<test::Mp3Frame> frames = test::ReadMp3Frames(mp3);
  ASSERT_FALSE(frames.empty());
  std::set<int> rates, modes, sampleRates;
  for (const test::Mp3Frame& f : frames) {
    if (f.infoTag) continue;
    rates.insert(f.bitrate);
    modes.insert(f.mode == 3 ? 1 : 2);
    sampleRates.insert(f.sampleRate);
  }
  EXPECT_EQ(rates, std::set<int>{route.mp3Kbps});
  EXPECT_EQ(modes, std::set<int>{route.channels});
  EXPECT_EQ(sampleRates, std::set<int>{route.rate});
}

std::string ProbeAudio(const std::string& path) {
  return test::RunProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                           "stream=codec_name,sample_rate,channels,bit_rate", "-of", "default=noprint_wrappers=1",
                           path})
      .out;
}

class CodecRouteTest : public ::testing::TestWithParam<Route> {
 protected:
  void SetUp() override {
    for (const char* tool : {"ffmpeg", "ffprobe", "oggenc", "oggdec", "ogginfo", "lame"})
      if (!test::HaveProgram(tool)) GTEST_SKIP() << tool << " missing";
  }

  test::TempDir dir_;
  test::RecordingDialog dialog_;
};

TEST_P(CodecRouteTest, ConvertsAndMeasures) {
  const Route& route = GetParam();
  const std::string source = MakeSource(dir_, route.source, route.sourceChannels, route.sourceRate, route.sourceFrames);
  ASSERT_FALSE(source.empty());
  const std::string target = dir_ / ("target." + FormatText(route.targetFormat));

  EncoderSettings settings;  // as the job starts: 128 kbit/s WMA, Ogg between indices 0 and 8
  settings.outputFormat = route.targetFormat;
  settings.mp3Cbr = route.mp3Cbr;
  CFileConverter converter(test::ProgramDir(), settings);
  converter.ApplyJobBitrates();
  converter.dialog = &dialog_;
  if (route.replacesAnOlderFile) test::WriteTextFile(target, "an older file");
  ASSERT_TRUE(test::Succeeded(converter.ConvertFile(source, target, route.replacesAnOlderFile)));

  const Measured out = MeasureTarget(target, route.measure);
  EXPECT_EQ(out.channels, route.channels);
  EXPECT_EQ(out.rate, route.rate);

  int64_t expected = route.sourceFrames * route.rate / route.sourceRate;
  test::WavContent peer;
  if (route.reference == LengthReference::kPeerDecode || route.sampleExact) {
    peer = PeerDecode(source, route.source, dir_);
    ASSERT_GT(peer.channels, 0);
    if (route.reference == LengthReference::kPeerDecode)
      expected = static_cast<int64_t>(peer.items.size()) / peer.channels * route.rate / peer.sampleRate;
  }
  EXPECT_GE(out.frames, expected - route.shortBy);
  EXPECT_LE(out.frames, expected + route.longBy);
  if (route.sampleExact) {
    EXPECT_TRUE(out.items == peer.items);
  }

  switch (route.targetFormat) {
    case kFormatOgg:
      // libvorbis ends an empty stream on granule position 0, which ogginfo
      // flags for oggenc's output just the same.
      if (out.frames > 0) ExpectOggPeersAgree(target, out, dir_);
      if (route.oggJobRates) {
        const test::OggFacts facts = test::ReadOggFacts(target);
        EXPECT_EQ(facts.lower, 32000);
        EXPECT_EQ(facts.nominal, 128000);
        EXPECT_EQ(facts.upper, 128000);
      }
      break;
    case kFormatMp3:
      ExpectMp3Frames(target, route);
      break;
    case kFormatWma:
      EXPECT_EQ(ProbeAudio(target), "codec_name=wmav2\nsample_rate=" + std::to_string(route.rate) +
                                        "\nchannels=2\nbit_rate=128000\n");
      break;
  }

  // Progress rises in steps to 100 (a second of sound is several reads);
  // only the engine shows the busy animation instead.
  const bool engine = route.source == Source::kFlac && route.targetFormat != kFormatOgg;
  const std::vector<bool> busy = engine ? std::vector<bool>{true, false} : std::vector<bool>{};
  EXPECT_EQ(dialog_.busy, busy);
  if (!engine) {
    ASSERT_FALSE(dialog_.positions.empty());
    if (route.sourceFrames >= route.sourceRate) {
      EXPECT_GT(dialog_.positions.size(), 2u);
    }
    EXPECT_TRUE(std::is_sorted(dialog_.positions.begin(), dialog_.positions.end()));
    EXPECT_EQ(dialog_.positions.back(), 100);
    EXPECT_EQ(dialog_.percentTexts.back(), "100%");
  }
}

INSTANTIATE_TEST_SUITE_P(Routes, CodecRouteTest, ::testing::ValuesIn(kRoutes),
                         [](const ::testing::TestParamInfo<Route>& info) { return std::string(info.param.name); });

// Routes refused before any target exists, with the reason.
struct Refusal {
  const char* name;
  Source source;
  int targetFormat;
  const char* text;
};

void PrintTo(const Refusal& refusal, std::ostream* os) { *os << refusal.name; }

const Refusal kRefusals[] = {
    {"ProtectedWmaToWav", Source::kProtectedWma, kFormatWav, "The source is protected content"},
    {"ProtectedWmaToMp3", Source::kProtectedWma, kFormatMp3, "The source is protected content"},
    {"ProtectedWmaToWma", Source::kProtectedWma, kFormatWma, "The source is protected content"},
    {"ProtectedWmaToOgg", Source::kProtectedWma, kFormatOgg, "The source is protected content"},
};

class RefusedRouteTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedRouteTest, FailsWithItsReasonAndLeavesNoTarget) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const Refusal& refusal = GetParam();
  test::TempDir dir;
  const std::string source = MakeSource(dir, refusal.source, 2, 44100, 44100);
  ASSERT_FALSE(source.empty());
  EncoderSettings settings;
  settings.outputFormat = refusal.targetFormat;
  CFileConverter converter(test::ProgramDir(), settings);
  converter.ApplyJobBitrates();
  test::RecordingDialog dialog;
  converter.dialog = &dialog;
  const std::string target = dir / ("target." + FormatText(refusal.targetFormat));

  const auto before = test::FileNames(dir.path());
  EXPECT_EQ(converter.ConvertFile(source, target).text(), refusal.text);
  EXPECT_EQ(test::FileNames(dir.path()), before);  // neither the target nor a temporary file
  EXPECT_TRUE(dialog.positions.empty());
}

INSTANTIATE_TEST_SUITE_P(Routes, RefusedRouteTest, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quaverly
