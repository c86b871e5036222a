/*
 * Checks how wave files are written, read, normalised and built by wrapping compressed audio in a
 * RIFF header. The fixture loads the sound library once per test and gives each test its own
 * temporary folder. Normalising opens the file twice: a stepwise scan finds the peak, then after
 * reopening a stepwise scaling writes "<base>.nrm.wav", and a finish call either puts that in
 * place of the source or keeps both. Expected values are computed from the samples or from the
 * header layout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "rip/AudioFile.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/WavFixture.h"

namespace quaverly::rip {
namespace {

namespace fs = std::filesystem;

// Reads without newline translation. A file that cannot be opened gives an empty string, so
// callers see a size or content mismatch.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Copies in host byte order, which matches RIFF's little-endian fields on a little-endian machine.
// The caller must make sure four bytes exist at the offset.
uint32_t U32At(const std::string& bytes, std::size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

class AudioFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = LibSndModule::Load(test::ProgramDir());
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with an empty
    // module.
    ASSERT_TRUE(loaded.ok()) << loaded.text();
    module_ = loaded.value();
  }
  // Both passes of the normalisation of "<base>.wav" by `factor`; the peak found.
  int Normalise(const fs::path& base, double factor, bool replace) {
    CAudioFile file(module_);
    EXPECT_TRUE(file.OpenForNormalise(base).ok());
    int percent = -1, peak = 0;
    for (;;) {
      auto done = file.ScanPeakStep(percent, peak);
      EXPECT_TRUE(done.ok()) << done.text();
      // A failed step ends the loop as well; testing ok() first keeps the missing value from being
      // read.
      if (!done.ok() || *done) break;
    }
    EXPECT_EQ(percent, 100);
    auto size = file.OpenForNormalise(base);
    EXPECT_TRUE(size.ok());
    for (;;) {
      auto done = file.ScaleStep(factor, percent);
      EXPECT_TRUE(done.ok()) << done.text();
      if (!done.ok() || *done) break;
    }
    EXPECT_TRUE(file.FinishNormalise(base, false, replace).ok());
    return peak;
  }

  std::shared_ptr<const LibSndModule> module_;
  test::TempDir dir_;
};

TEST_F(AudioFileTest, WritesAndReadsPcmBytes) {
  // An odd count of mono samples: 1001 samples are 2002 bytes.
  const auto tone = test::MakeTone(22050, 1, 1001);
  {
    // The inner scope destroys the writer before the file is opened for reading.
    CAudioFile file(module_);
    ASSERT_TRUE(file.OpenForWrite(dir_ / "plain.wav", 22050, 16, 1).ok());
    ASSERT_TRUE(file.WriteBytes(tone.data(), static_cast<int64_t>(tone.size() * 2)).ok());
    ASSERT_TRUE(file.Close().ok());
  }
  CAudioFile file(module_);
  ASSERT_TRUE(file.OpenForRead(dir_ / "plain.wav").ok());
  EXPECT_EQ(file.sampleRate(), 22050);
  EXPECT_EQ(file.channels(), 1);
  EXPECT_EQ(file.bits(), 16);
  std::vector<int16_t> back(2000);
  // Asking for 4000 bytes yields the 2002 there are: the end of the data shows as a short count,
  // not as an error.
  EXPECT_EQ(file.ReadBytes(back.data(), 4000), 2002);
  // Drops the unread tail so that the vectors compare equal in length as well as content.
  back.resize(1001);
  EXPECT_EQ(back, tone);
  EXPECT_EQ(file.ReadBytes(back.data(), 4000), 0);
  EXPECT_FALSE(file.OpenForRead(dir_ / "missing.wav").ok());
}

TEST_F(AudioFileTest, NormalisingAFullScaleFileByOneLeavesItBitIdentical) {
  auto tone = test::MakeTone(44100, 2, 40000, 0.9);
  // Plants both extremes in one frame. The negative one has magnitude 32768, which does not fit an
  // int16_t, so the peak must be held in a wider type.
  tone[100] = 32767;
  tone[101] = -32768;
  test::WriteWav(dir_ / "full.wav", 44100, 2, tone);
  const std::string before = ReadBytes(dir_ / "full.wav");
  EXPECT_EQ(Normalise(dir_.path() / "full", 1.0, true), 32768);
  // Comparing whole files covers the header too, not just the samples.
  EXPECT_EQ(ReadBytes(dir_ / "full.wav"), before);
  EXPECT_FALSE(fs::exists(dir_ / "full.nrm.wav"));
}

TEST_F(AudioFileTest, AFactorOfTwoDoublesEverySampleAndClipsAtTheRails) {
  // At volume 0.6 the peak is near 19,660, so doubling pushes the crests past 32767 while the rest
  // of the wave stays in range.
  ASSERT_EQ(test::RunProgram({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", dir_ / "quiet.wav", "synth", "1.5",
                              "sine", "440", "vol", "0.6"})
                .exitCode,
            0);
  const auto source = test::ReadWav(dir_ / "quiet.wav").items;
  // 1.5 s at 44100 Hz in two channels is 132,300 samples.
  ASSERT_EQ(source.size(), 132300u);
  int sourcePeak = 0;
  for (const int16_t s : source) sourcePeak = std::max(sourcePeak, std::abs(static_cast<int>(s)));
  EXPECT_EQ(Normalise(dir_.path() / "quiet", 2.0, false), sourcePeak);
  const auto scaled = test::ReadWav(dir_ / "quiet.nrm.wav");
  ASSERT_EQ(scaled.items.size(), source.size());
  EXPECT_EQ(scaled.sampleRate, 44100);
  int clipped = 0;
  for (std::size_t i = 0; i < source.size(); ++i) {
    // The product is an int, so it cannot wrap before the clamp: 16384 doubles to 32768 and
    // becomes 32767, while -16384 gives -32768 and just fits.
    const int expected = std::clamp(2 * source[i], -32768, 32767);
    ASSERT_EQ(scaled.items[i], expected) << i;
    clipped += expected != 2 * source[i];
  }
  // Makes sure the tone really reached the rails; otherwise the clamp would go untested.
  EXPECT_GT(clipped, 1000);
  EXPECT_EQ(test::ReadWav(dir_ / "quiet.wav").items, source);  // kept without replace
}

TEST_F(AudioFileTest, AFailedReplaceKeepsTheOriginalAndAStoppedPassLeavesNothing) {
  test::WriteWav(dir_ / "track.wav", 44100, 2, test::MakeTone(44100, 2, 20000));
  {
    CAudioFile file(module_);
    ASSERT_TRUE(file.OpenForNormalise(dir_.path() / "track").ok());
    int percent = 0;
    ASSERT_TRUE(file.ScaleStep(0.5, percent).ok());
    // A single step covers 40 percent, about 8,000 of the 20,000 frames, so the pass is unfinished
    // when the scope ends.
    EXPECT_EQ(percent, 40);
    EXPECT_TRUE(fs::exists(dir_ / "track.nrm.wav"));
  }  // stopped half-way
  // Destroying the file object in the middle of a pass removes its partial output.
  EXPECT_FALSE(fs::exists(dir_ / "track.nrm.wav"));

  CAudioFile file(module_);
  ASSERT_TRUE(file.OpenForNormalise(dir_.path() / "track").ok());
  int percent = 0;
  while (!file.ScaleStep(0.5, percent).value()) {
  }
  // Something the rename cannot replace stands where the original was.
  fs::rename(dir_ / "track.wav", dir_ / "moved.wav");
  fs::create_directory(dir_ / "track.wav");
  // With a file inside, the directory cannot be deleted by a plain remove either, so replacing by
  // deleting first would fail as well.
  test::WriteTextFile(dir_.path() / "track.wav" / "keep", "x");
  const Result finished = file.FinishNormalise(dir_.path() / "track", false, true);
  EXPECT_FALSE(finished.ok());
  EXPECT_NE(finished.text().find("Could not replace"), std::string::npos) << finished.text();
  EXPECT_TRUE(fs::exists(dir_.path() / "track.wav" / "keep"));
  // The scaled copy outlives the failed replace, so the finished work is not lost.
  EXPECT_TRUE(fs::exists(dir_ / "track.nrm.wav"));

  EXPECT_TRUE(file.OpenForNormalise(dir_.path() / "moved").ok());
  // With the second argument true nothing replaces the source, although replace is true too: the
  // scaled file goes and the source stays. It also shows the object can be reused after a failed
  // finish.
  EXPECT_TRUE(file.FinishNormalise(dir_.path() / "moved", true, true).ok());
  EXPECT_FALSE(fs::exists(dir_ / "moved.nrm.wav"));
  EXPECT_TRUE(fs::exists(dir_ / "moved.wav"));
  EXPECT_FALSE(file.OpenForNormalise(dir_.path() / "absent").ok());
}

TEST_F(AudioFileTest, WrapsAnMp3IntoRiffWaveWithItsRealLength) {
  ASSERT_EQ(test::RunProgram({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", dir_ / "tone.wav", "synth", "3",
                              "sine", "440"})
                .exitCode,
            0);
  // The -t switch leaves out LAME's info frame, which would otherwise state the length of the
  // short piece inside the repeated data.
  ASSERT_EQ(test::RunProgram({"lame", "--quiet", "-t", "--cbr", "-b", "128", dir_ / "tone.wav", dir_ / "piece.mp3"})
                .exitCode,
            0);
  // 4,000,000 bytes of whole MP3 frames repeated, as 250 s at 128 kbit/s hold.
  const std::string piece = ReadBytes(dir_ / "piece.mp3");
  std::string mp3;
  while (mp3.size() < 4'000'000) mp3 += piece;
  // 128 kbit/s is 16,000 bytes a second, so 4,000,000 bytes last 250 s.
  mp3.resize(4'000'000);
  test::WriteTextFile(dir_ / "track.mp3", mp3);
  // A file already standing at the target must be overwritten, not kept or appended to.
  test::WriteTextFile(dir_ / "track.wav", "older");

  ASSERT_TRUE(CAudioFile::WrapInRiff(dir_.path() / "track", 128, 44100, 2, kRiffMp3).ok());
  const std::string wav = ReadBytes(dir_ / "track.wav");
  // 70 header bytes come before the data; the RIFF size then leaves out its own first 8 bytes,
  // giving 4,000,062.
  ASSERT_EQ(wav.size(), 4'000'070u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(U32At(wav, 4), 4'000'062u);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(U32At(wav, 16), 30u);
  // The format block starts at byte 20 and is 30 long, so the next chunk begins at 50.
  EXPECT_EQ(wav.substr(50, 4), "fact");
  // The fact chunk holds the length in samples per channel: 250 s times 44100.
  EXPECT_EQ(U32At(wav, 58), 11'025'000u);
  EXPECT_EQ(wav.substr(62, 4), "data");
  EXPECT_EQ(U32At(wav, 66), 4'000'000u);
  EXPECT_EQ(wav.substr(70), mp3);

  const auto probe = test::RunProgram({"ffprobe", "-v", "error", "-show_entries",
                                       "stream=codec_name,codec_tag,sample_rate,channels:format=format_name,duration",
                                       "-of", "default=nw=1", dir_ / "track.wav"});
  ASSERT_EQ(probe.exitCode, 0) << probe.err;
  EXPECT_NE(probe.out.find("codec_name=mp3\n"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("codec_tag=0x0055\n"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("format_name=wav\n"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("duration=250.0"), std::string::npos) << probe.out;
}

// Each kind selects the extension of its input as well as the format block, so every case has its
// own input name.
TEST_F(AudioFileTest, EveryKindGetsItsFormatBlock) {
  struct Case {
    int kind;
    const char* input;
    uint32_t fmtSize;
    uint16_t tag;
  };
  // Filler bytes and not real audio: the wrapper has to accept them and copy them unchanged.
  const std::string payload(10'000, '\x5A');
  for (const Case c : {Case{kRiffAtrac3, "a.scx", 32, 624}, Case{kRiffMp2AsMp3, "b.mp2", 30, 85},
                       Case{kRiffMpegLayer2, "c.mp2", 40, 80}}) {
    test::WriteTextFile(dir_ / c.input, payload);
    const fs::path base = dir_.path() / fs::path(c.input).stem();
    ASSERT_TRUE(CAudioFile::WrapInRiff(base, 192, 48000, 1, c.kind).ok()) << c.kind;
    const std::string wav = ReadBytes(base.string() + ".wav");
    // The 32 bytes are "WAVE" (4), the format chunk's header (8), the fact chunk (12) and the data
    // chunk's header (8). The first case gives 32 + 10,000 + 32 = 10,064.
    EXPECT_EQ(U32At(wav, 4), c.fmtSize + payload.size() + 32) << c.kind;
    EXPECT_EQ(U32At(wav, 16), c.fmtSize);
    uint16_t tag = 0;
    // The format tag is the first field of the block, right after the 20 bytes of RIFF and chunk
    // headers.
    std::memcpy(&tag, wav.data() + 20, 2);
    EXPECT_EQ(tag, c.tag);
    EXPECT_EQ(wav.substr(wav.size() - payload.size()), payload);
  }
  EXPECT_FALSE(CAudioFile::WrapInRiff(dir_.path() / "none", 128, 44100, 2, kRiffMp3).ok());
  // The input "a.scx" exists from the loop above, so it is the bit rate of 0 that is refused here.
  EXPECT_FALSE(CAudioFile::WrapInRiff(dir_.path() / "a", 0, 44100, 2, kRiffAtrac3).ok());
  // A missing input must not leave an empty wave file behind.
  EXPECT_FALSE(fs::exists(dir_ / "none.wav"));
}

}  // namespace
}  // namespace quaverly::rip
