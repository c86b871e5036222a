/*
 * Encodes generated WAV files to MP3 and checks the stream that comes out: bitrate, sample rate,
 * encoder settings, length and sound. Convert in the fixture writes the source, applies the
 * current settings and runs the converter; tests change settings before calling it and read the
 * target or the recorded dialog afterwards. Frame headers and the encoder's own tag show whether a
 * setting arrived, and decoding with FFmpeg shows whether the sound did. The last tests use
 * program folders with a missing or incomplete encoder module, and check the reason given for each
 * file.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <fstream>

#include "Mp3Frames.h"
#include "pipeline/ConversionWorker.h"
#include "pipeline/FileConverter.h"
#include "pipeline/LameModule.h"
#include "pipeline/Mp3Downmix.h"
#include "support/FileSizeLimit.h"
#include "support/ResultAssert.h"
#include "support/RecordingDialog.h"
#include "support/TempDir.h"

namespace quaverly {
namespace {
namespace fs = std::filesystem;

class WavToMp3Test : public ::testing::Test {
 protected:
  WavToMp3Test() { settings.outputFormat = kFormatMp3; }

  // Writes a WAV of `frames` frames of tone and converts it; returns the routine's result.
  Result Convert(int rate, int channels, int64_t frames, int subtype = 0, const std::string& target = "") {
    // One source name per channel count, for example in2.wav. A later call with the same count
    // overwrites it, so source holds only the latest input.
    source = dir / ("in" + std::to_string(channels) + ".wav");
    this->target = target.empty() ? dir / "out.mp3" : target;
    // An output left by an earlier case could otherwise pass for the result of this one, above all
    // where a test expects no file.
    fs::remove(this->target);
    items = test::MakeTone(rate, channels, frames);
    test::WriteWav(source, rate, channels, items, subtype);
    converter.dialog = &dialog;
    // Repeated on every call, so that settings a test changed since the last conversion take part
    // in the next one.
    converter.ApplyJobBitrates();
    return converter.ConvertFile(source, this->target);
  }

  test::TempDir dir;
  EncoderSettings settings;
  CFileConverter converter{test::ProgramDir(), settings};
  test::RecordingDialog dialog;
  std::string source, target;
  std::vector<int16_t> items;
};

TEST_F(WavToMp3Test, BitrateIndexChoosesTheStreamRate) {
  // Indexes 0 to 13 are valid, from 32 up to 320 kbit/s. 14 is the first one past the end, and -1
  // and -128 lie below the start; all three fall back to 128.
  const std::pair<int8_t, int> cases[] = {{13, 320}, {0, 32}, {10, 192}, {14, 128}, {-1, 128}, {-128, 128}};
  for (const auto& [index, kbps] : cases) {
    settings.mp3Cbr = index;
    // A quarter of a second is about ten frames of 1152 samples, enough for the check below.
    // int{index} makes the message show a number, because an int8_t would print as a character.
    ASSERT_TRUE(test::Succeeded(Convert(44100, 2, 11025))) << int{index};
    const auto frames = test::ReadMp3Frames(target);
    ASSERT_GT(frames.size(), 3u);
    for (const auto& f : frames) EXPECT_EQ(f.bitrate, kbps) << int{index};
  }
}

// The picked rate stays at 22.05 kHz in all cases and only the resample switch changes. With 0 a
// 48,000 Hz source keeps its rate; with 1 it comes out at 22,050.
TEST_F(WavToMp3Test, TheSourcesRateIsKeptUnlessARateWasPicked) {
  const struct {
    int8_t resample;
    int source, expected;
  } cases[] = {{0, 22050, 22050}, {0, 48000, 48000}, {1, 22050, 22050}, {1, 48000, 22050}};
  settings.mp3SampleRate = 4;  // 22.05 kHz, used only with Resample
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.resample) + " " + std::to_string(c.source));
    settings.mp3Resample = c.resample;
    ASSERT_TRUE(test::Succeeded(Convert(c.source, 2, c.source / 2)));
    const auto frames = test::ReadMp3Frames(target);
    ASSERT_GT(frames.size(), 3u);
    for (const auto& f : frames) EXPECT_EQ(f.sampleRate, c.expected);
  }
}

// The LAME tag of the Info frame: its quality byte (100 - 10 * VBR quality
// - algorithm quality) and the stereo mode of its misc byte (4: forced mid-side).
struct LameTag {
  // -1 stands for "no tag found". It matches no expected stereo mode, so a file without the tag
  // fails the test instead of passing with a default.
  int quality = -1;
  int stereoMode = -1;
};

// Finds the first "Info" marker and steps over the optional fields that its flags announce. With
// all four flags set, at is info + 8 + 4 + 4 + 100 = info + 116: the quality field's last byte is
// at info + 119, the "LAME" text at info + 120 and the misc byte at info + 144. Constant-bitrate
// files carry "Info"; a variable-bitrate file is marked "Xing" and would return the -1 values.
LameTag ReadLameTag(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  LameTag tag;
  const std::size_t info = bytes.find("Info");
  if (info == std::string::npos || info + 8 > bytes.size()) return tag;
  // The cast matters: where char is signed, a byte above 127 would turn negative and spoil the
  // flags and the quality.
  const auto byte = [&](std::size_t at) { return static_cast<uint8_t>(bytes[at]); };
  const uint32_t flags = byte(info + 7);
  std::size_t at = info + 8 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0);
  // Flag 8 announces the quality field this reader needs. The 25 bytes reach just past the misc
  // byte at offset 24, so both reads below stay inside the data.
  if (!(flags & 8) || at + 4 + 25 > bytes.size() || bytes.compare(at + 4, 4, "LAME") != 0) return tag;
  tag.quality = byte(at + 3);
  // The stereo mode sits in bits 2 to 4: 0x0C gives 3, joint stereo, and 0x10 gives 4.
  tag.stereoMode = (byte(at + 4 + 24) >> 2) & 7;
  return tag;
}

TEST_F(WavToMp3Test, QualityAndForcedMidSideReachTheEncoder) {
  const struct {
    int8_t quality, forced;
    int stereoMode;
  } cases[] = {{2, 0, 3}, {7, 0, 3}, {7, 1, 4}};
  std::vector<int> qualities;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.quality) + " " + std::to_string(c.forced));
    settings.mp3Quality = c.quality;
    settings.mp3ForcedMidSide = c.forced;
    ASSERT_TRUE(test::Succeeded(Convert(44100, 2, 44100)));
    const LameTag tag = ReadLameTag(target);
    EXPECT_EQ(tag.stereoMode, c.stereoMode);
    qualities.push_back(tag.quality);
  }
  // The VBR part is the same in both bytes and cancels out, leaving 7 - 2 = 5. Two missing tags
  // would give 0 and fail.
  EXPECT_EQ(qualities[0] - qualities[1], 5);  // a better algorithm quality, a higher byte
}

TEST_F(WavToMp3Test, ProgressRisesToOneHundred) {
  ASSERT_TRUE(test::Succeeded(Convert(44100, 2, 44100 * 3)));
  // Fatal on purpose, because back() on an empty vector is undefined.
  ASSERT_FALSE(dialog.positions.empty());
  EXPECT_TRUE(std::is_sorted(dialog.positions.begin(), dialog.positions.end()));
  // Together with the sorted order this rules out a bar that stands still and jumps to 100 at the
  // end. Repeated values are allowed.
  EXPECT_GT(dialog.positions.size(), 50u);
  EXPECT_EQ(dialog.positions.back(), 100);
  EXPECT_EQ(dialog.percentTexts.back(), "100%");
}

TEST_F(WavToMp3Test, ZeroFramesGiveOnlyTheFlushedBytes) {
  ASSERT_TRUE(test::Succeeded(Convert(44100, 2, 0)));
  EXPECT_EQ(dialog.percentTexts, std::vector<std::string>{"100%"});
  // What the encoder returns for a stream without input.
  const LameModule& m = *converter.lame;
  uint32_t chunk = 0, outSize = 0, flushed = 0;
  HBE_STREAM stream = 0;
  ASSERT_EQ(m.initStream(&converter.lameConfig, &chunk, &outSize, &stream), BE_ERR_SUCCESSFUL);
  // The encoder states its own output size, and deinitStream writes into this buffer. Flushing
  // comes before closeStream, which ends the stream.
  std::vector<uint8_t> out(outSize);
  ASSERT_EQ(m.deinitStream(stream, out.data(), &flushed), BE_ERR_SUCCESSFUL);
  m.closeStream(stream);
  EXPECT_EQ(fs::file_size(target), flushed);
}

// Any WAV libsndfile reads; more than two channels are folded to stereo.
TEST_F(WavToMp3Test, WideAndDeepSourcesConvert) {
  struct Case {
    int channels, subtype;
  };
  for (const Case& c : {Case{2, SF_FORMAT_PCM_24}, Case{1, SF_FORMAT_PCM_U8}, Case{2, SF_FORMAT_FLOAT},
                        Case{6, SF_FORMAT_PCM_16}}) {
    // Packs the case into one number for the message: six channels of 16-bit PCM show as 602.
    SCOPED_TRACE(c.channels * 100 + c.subtype);
    ASSERT_TRUE(test::Succeeded(Convert(48000, c.channels, 48000, c.subtype)));
    const test::WavContent decoded = test::DecodeWithFfmpeg(target);
    const test::WavContent read = test::ReadWav(source);  // the source as 16-bit items
    std::vector<int16_t> expected = read.items;
    if (c.channels > 2) {
      // 288,000 items of six channels shrink to 96,000 stereo items. The expectation uses the
      // converter's own downmix, so this shows that the fold is applied; the test below covers how
      // it weighs the channels.
      expected.resize(read.items.size() / c.channels * 2);
      StereoDownmix(c.channels).Apply(read.items.data(), 48000, expected.data());
    }
    ASSERT_EQ(decoded.channels, std::min(c.channels, 2));
    // The item counts must match exactly, so silence the encoder puts before or after the sound
    // must not appear in the decoded file.
    EXPECT_EQ(decoded.items.size(), expected.size());
    // 20 dB means the error has at most a hundredth of the signal's power. Lossy coding stays
    // within that, while swapped channels or a shifted start would not be expected to.
    EXPECT_GT(test::SnrDb(expected, decoded.items), 20.0);
  }
}

TEST(StereoDownmix, FoldsTheSurroundLayout) {
  // 5.1: front left, front right, centre, LFE, back left, back right.
  const StereoDownmix mix(6);
  const struct {
    int channel;
    bool left, right;
  } cases[] = {{0, true, false}, {1, false, true}, {2, true, true}, {3, false, false}, {4, true, false},
               {5, false, true}};
  for (const auto& c : cases) {
    int16_t in[6] = {};
    in[c.channel] = 32767;
    // Starts at 1 so that silence has to be written: for the LFE channel an untouched output would
    // count as sound and fail.
    int16_t out[2] = {1, 1};
    mix.Apply(in, 1, out);
    EXPECT_EQ(out[0] != 0, c.left) << c.channel;
    EXPECT_EQ(out[1] != 0, c.right) << c.channel;
  }
  // Front, centre and back all feed the same side, so a plain sum would far exceed 32,767. A
  // wrapped value would be negative or too small, and overly cautious scaling would also fall
  // below 32,000.
  const int16_t loud[6] = {32767, 32767, 32767, 32767, 32767, 32767};
  int16_t out[2];
  mix.Apply(loud, 1, out);
  EXPECT_GE(out[0], 32000);  // full scale in, no clipping, no great loss
  EXPECT_EQ(out[0], out[1]);
}

TEST_F(WavToMp3Test, FullDiskFailsTheFileWithItsReason) {
  // A short file fails only when the buffered bytes are flushed on close,
  // a long one already while encoding.
  for (const int64_t frames : {int64_t{2000}, int64_t{44100 * 4}}) {
    const test::FileSizeLimit full(256);
    const Result r = Convert(44100, 2, frames);
    EXPECT_EQ(r.text(), "Output file write error") << frames;
    // The failed output must be gone too, since a cut-off MP3 left in the folder could be taken
    // for a finished one.
    EXPECT_FALSE(fs::exists(target));
  }
}

// Failures that once went to the standard error with an empty error text
// are the file's reason now, for the job's log.
TEST_F(WavToMp3Test, UnreadableSourceOrTargetFailsWithItsReason) {
  const Result noFolder = Convert(44100, 2, 100, 0, dir / "no such folder/out.mp3");
  EXPECT_EQ(noFolder.text().rfind("Cannot create a file in " + dir / "no such folder", 0), 0u) << noFolder.text();
  test::WriteTextFile(dir / "junk.wav", "RIFF, but not really");
  // Calls the converter directly, because Convert would write a good WAV as its source. It relies
  // on the dialog and settings left by the Convert call above.
  const Result junk = converter.ConvertFile(dir / "junk.wav", dir / "junk.mp3");
  EXPECT_EQ(junk.text().rfind("Error opening input file: ", 0), 0u) << junk.text();
  // Covers both failures: the reasons travel in the results, and nothing may be printed as well.
  EXPECT_EQ(dialog.out + dialog.err, "");
}

TEST(WavToMp3Module, MissingModuleFailsEveryMp3FileButNotAWavJob) {
  test::TempDir dir, emptyProgramDir;
  const std::string a = dir / "a.wav", b = dir / "b.wav";
  test::WriteWav(a, 44100, 2, test::MakeTone(44100, 2, 1000));
  test::WriteWav(b, 44100, 1, test::MakeTone(44100, 1, 1000));
  EncoderSettings settings;
  settings.outputFormat = kFormatMp3;
  test::RecordingDialog dialog;

  // Two files, to show that the missing encoder is reported for each one and that the first
  // failure does not end the job.
  const JobResult mp3 = ConversionWorker(emptyProgramDir.path(), settings)
                            .Run({{a, dir / "a.mp3"}, {b, dir / "b.mp3"}}, dialog);
  const std::string line =
      "转换失败! (Error loading lame_enc.DLL - you can probably find this somewhere on the web.)\n\n";
  EXPECT_NE(dialog.log.find("a.mp3\n" + line), std::string::npos) << dialog.log;
  EXPECT_NE(dialog.log.find("b.mp3\n" + line), std::string::npos) << dialog.log;
  EXPECT_EQ(mp3.failed, 2);
  EXPECT_EQ(mp3.succeeded, 0);

  settings.outputFormat = kFormatWav;
  // The same empty program folder works here because a WAV target needs no encoder module.
  const JobResult wav = ConversionWorker(emptyProgramDir.path(), settings).Run({{a, dir / "copy.wav"}}, dialog);
  EXPECT_EQ(wav.succeeded, 1);
}

TEST(WavToMp3Module, ModuleMissingAnEntryPointIsNeverCalled) {
  test::TempDir dir, programDir;
  // The copy takes the name under which the converter looks for the encoder, so loading succeeds
  // and only the lookup of its functions fails.
  fs::copy_file(INCOMPLETE_LAME_MODULE, programDir.path() / "lame_enc.so");
  const std::string wav = dir / "a.wav";
  test::WriteWav(wav, 44100, 2, test::MakeTone(44100, 2, 1000));
  EncoderSettings settings;
  settings.outputFormat = kFormatMp3;
  CFileConverter converter(programDir.path(), settings);

  const std::string text = "Unable to get LAME interfaces: your lame_enc.dll is bad?";
  EXPECT_EQ(converter.ConvertFile(wav, dir / "a.mp3").text(), text);  // the module's functions abort if called
  // A second file must get the same reason, so the first failure may not leave a half-loaded
  // module that looks usable.
  EXPECT_EQ(converter.ConvertFile(wav, dir / "b.mp3").text(), text);
  EXPECT_FALSE(converter.lame);
}

}  // namespace
}  // namespace quaverly
