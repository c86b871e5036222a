/*
 * Converts generated audio to FLAC and Opus, and for gain tags also to MP3, Ogg and WMA, then lets
 * outside tools such as metaflac, opusinfo and ffmpeg judge the targets. Single conversions go
 * through a CFileConverter from the fixture, while the ReplayGain tests run a whole job through
 * ConversionWorker, since an album value depends on all its tracks. Both paths read the fixture's
 * settings, so a test sets these before it converts.
 */
#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "Mp3Frames.h"
#include "pipeline/ConversionJob.h"
#include "pipeline/ConversionWorker.h"
#include "pipeline/FileConverter.h"
#include "support/Process.h"
#include "support/RecordingDialog.h"
#include "support/ResultAssert.h"
#include "support/TempDir.h"
#include "support/WavFixture.h"

namespace quaverly {
namespace {
namespace fs = std::filesystem;

// Googletest builds a new fixture for each test, so settings changed in one test do not reach the
// next. Within a test they persist from one loop round to the following one.
class FlacOpusRoutinesTest : public ::testing::Test {
 protected:
  // The format is set before the converter is built, and the bitrates are applied before it is
  // handed out. The converter points at the fixture's dialog, so it must not outlive the fixture.
  std::unique_ptr<CFileConverter> Converter(int outputFormat) {
    settings_.outputFormat = outputFormat;
    auto converter = std::make_unique<CFileConverter>(test::ProgramDir(), settings_);
    converter->ApplyJobBitrates();
    converter->dialog = &dialog_;
    return converter;
  }
  // One tag value of a file as the reference tool of its format reads it.
  static std::string Tag(const std::string& path, const std::string& name) {
    // metaflac prints just the requested tag, whereas opusinfo prints a full report, so the key is
    // searched for in both outputs.
    const test::ProcessResult r =
        path.ends_with(".flac") ? test::RunProgram({"metaflac", "--show-tag=" + name, path})
                                : test::RunProgram({"opusinfo", path});
    const std::string key = name + "=";
    const auto at = r.out.find(key);
    if (at == std::string::npos) return "";
    const auto end = r.out.find('\n', at);
    // For "TITLE=Song" at position 0 the key takes 6 characters and the line ends at 10, which
    // leaves 4 for the value. Without a final newline the count becomes huge and substr stops at
    // the end of the text.
    return r.out.substr(at + key.size(), end - at - key.size());
  }

  test::TempDir dir_;
  EncoderSettings settings_;
  test::RecordingDialog dialog_;
};

TEST_F(FlacOpusRoutinesTest, WavToFlacIsLosslessWithLengthMd5AndSeekTable) {
  ASSERT_TRUE(test::HaveProgram("flac") && test::HaveProgram("metaflac"));
  // One long stereo source, and a mono one of only 777 frames, about 35 ms, which must still get a
  // seek table.
  for (const auto& [channels, rate, frames] : {std::tuple{2, 44100, 1'000'000}, std::tuple{1, 22050, 777}}) {
    SCOPED_TRACE(channels);
    const std::string wav = dir_ / "in.wav", flac = dir_ / "out.flac", back = dir_ / "back.wav";
    const auto items = test::MakeTone(rate, channels, frames);
    test::WriteWav(wav, rate, channels, items);
    ASSERT_TRUE(test::Succeeded(Converter(kFormatFlac)->ConvertFile(wav, flac)));

    EXPECT_EQ(test::RunProgram({"flac", "-t", "-s", flac}).exitCode, 0);
    const test::ProcessResult facts = test::RunProgram({"metaflac", "--show-total-samples", "--show-md5sum", flac});
    // The total counts samples per channel, so the stereo case gives 1,000,000 and not 2,000,000.
    EXPECT_EQ(facts.out.substr(0, facts.out.find('\n')), std::to_string(frames));
    // FLAC stores an MD5 of all zeros when none was computed, and a decoder then has nothing to
    // compare with.
    EXPECT_EQ(facts.out.find("00000000000000000000000000000000"), std::string::npos) << facts.out;
    const test::ProcessResult seekTable = test::RunProgram({"metaflac", "--list", "--block-type=SEEKTABLE", flac});
    EXPECT_NE(seekTable.out.find("seek points:"), std::string::npos) << seekTable.out;

    ASSERT_EQ(test::RunProgram({"flac", "-d", "-s", "-f", "-o", back, flac}).exitCode, 0);
    const test::WavContent decoded = test::ReadWav(back);
    EXPECT_EQ(decoded.sampleRate, rate);
    EXPECT_EQ(decoded.channels, channels);
    // Comparing inside EXPECT_TRUE keeps a failure from printing a million samples.
    EXPECT_TRUE(decoded.items == items);
    // The next round writes to the same name, and ConvertFile refuses an existing target without
    // approval.
    fs::remove(flac);
  }
}

TEST_F(FlacOpusRoutinesTest, WavToOpusDecodesToTheSourceLength) {
  ASSERT_TRUE(test::HaveProgram("opusdec"));
  settings_.opusBitrate = 96;
  // Opus works at 48 kHz, where 54,441 frames at 44.1 kHz would be about 59,255.5. The length must
  // come back exact although it is no whole number in between.
  for (const auto& [channels, rate, frames] : {std::tuple{2, 44100, 54441}, std::tuple{1, 48000, 48000}}) {
    SCOPED_TRACE(rate);
    const std::string wav = dir_ / "in.wav", opus = dir_ / "out.opus", back = dir_ / "back.wav";
    test::WriteWav(wav, rate, channels, test::MakeTone(rate, channels, frames));
    ASSERT_TRUE(test::Succeeded(Converter(kFormatOpus)->ConvertFile(wav, opus)));
    ASSERT_EQ(test::RunProgram({"opusdec", "--quiet", opus, back}).exitCode, 0);
    const test::WavContent decoded = test::ReadWav(back);
    EXPECT_EQ(decoded.channels, channels);
    EXPECT_EQ(decoded.items.size(), static_cast<std::size_t>(frames * channels));
    fs::remove(opus);
  }
}

TEST_F(FlacOpusRoutinesTest, TagsOfAnOggSourceArrive) {
  ASSERT_TRUE(test::HaveProgram("oggenc") && test::HaveProgram("opusinfo"));
  const std::string wav = dir_ / "in.wav", ogg = dir_ / "in.ogg";
  test::WriteWav(wav, 44100, 2, test::MakeTone(44100, 2, 44100));
  // The Ü shows whether text beyond ASCII survives the change of container.
  ASSERT_EQ(test::RunProgram({"oggenc", "-Q", "-t", "Title Ü", "-a", "Artist", "-l", "Album", "-o", ogg, wav}).exitCode,
            0);
  for (const int format : {kFormatFlac, kFormatOpus}) {
    const std::string target = dir_ / ("out." + FormatText(format));
    ASSERT_TRUE(test::Succeeded(Converter(format)->ConvertFile(ogg, target)));
    EXPECT_EQ(Tag(target, "TITLE"), "Title Ü") << target;
    EXPECT_EQ(Tag(target, "ARTIST"), "Artist") << target;
    EXPECT_EQ(Tag(target, "ALBUM"), "Album") << target;
  }
}

TEST_F(FlacOpusRoutinesTest, ASourceWithoutSamplesFailsAndLeavesNothing) {
  const std::string wav = dir_ / "empty.wav";
  test::WriteWav(wav, 44100, 2, {});
  for (const int format : {kFormatFlac, kFormatOpus}) {
    const std::string target = dir_ / ("out." + FormatText(format));
    const Result r = Converter(format)->ConvertFile(wav, target);
    EXPECT_FALSE(r);
    EXPECT_EQ(r.text(), "The source holds no audio");
  }
  // Only the source may remain: neither a target nor a temporary file is left by the two failures.
  EXPECT_EQ(test::FileNames(dir_.path()), std::vector<std::string>{"empty.wav"});
}

// A 1 kHz sine in both channels at -23 LUFS.
std::vector<int16_t> SineAtMinus23Lufs(int rate, int64_t frames) {
  std::vector<int16_t> items;
  // The peak is 10^(-23/20), about 0.0708 of full scale or 2,320. A sine's mean power lies 3 dB
  // below its peak, and the second channel adds those 3 dB back, so the loudness is -23 LUFS.
  const double amplitude = std::pow(10.0, -23.0 / 20.0) * 32767.0;
  for (int64_t f = 0; f < frames; ++f) {
    const auto v = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * 1000.0 * f / rate)));
    items.push_back(v);
    items.push_back(v);
  }
  return items;
}

TEST_F(FlacOpusRoutinesTest, ReplayGainTagsTrackAndAlbumWithoutTouchingTheAudio) {
  ASSERT_TRUE(test::HaveProgram("metaflac") && test::HaveProgram("opusinfo"));
  settings_.replayGain = 1;
  const std::string loud = dir_ / "loud.wav", quiet = dir_ / "quiet.wav", out = dir_ / "out";
  const auto sine = SineAtMinus23Lufs(44100, 44100 * 5);
  fs::create_directories(out);
  test::WriteWav(loud, 44100, 2, sine);
  auto halved = sine;
  for (int16_t& v : halved) v = static_cast<int16_t>(v / 2);  // about 6 dB quieter
  test::WriteWav(quiet, 44100, 2, halved);

  for (const int format : {kFormatFlac, kFormatOpus}) {
    SCOPED_TRACE(format);
    // This test does not use Converter(), so it has to set the format itself.
    settings_.outputFormat = format;
    JobInput input;
    input.sources = {loud, quiet};
    input.extension = FormatText(format);
    input.sameFolder = false;
    input.outputFolder = out;
    ConversionWorker worker(test::ProgramDir(), settings_);
    const JobResult result = worker.Run(BuildConversionJob(input), dialog_);
    ASSERT_EQ(result.succeeded, 2);
    const std::string loudTarget = out + "/loud." + input.extension, quietTarget = out + "/quiet." + input.extension;
    if (format == kFormatFlac) {
      // ReplayGain aims at -18 LUFS: -18 - (-23) gives 5 dB. Halving the samples costs 6.02 dB,
      // hence 11.02 for the quiet file.
      EXPECT_NEAR(std::stod(Tag(loudTarget, "REPLAYGAIN_TRACK_GAIN")), 5.0, 0.1);
      EXPECT_NEAR(std::stod(Tag(quietTarget, "REPLAYGAIN_TRACK_GAIN")), 11.02, 0.1);
      EXPECT_NEAR(std::stod(Tag(loudTarget, "REPLAYGAIN_TRACK_PEAK")), std::pow(10.0, -23.0 / 20.0), 0.001);
      // The album is as loud as its two tracks together, and shared by both.
      const std::string album = Tag(loudTarget, "REPLAYGAIN_ALBUM_GAIN");
      // The mean power of the two is (1 + 0.25) / 2 = 0.625, or -2.04 dB, which makes about 7.04
      // dB of gain.
      EXPECT_NEAR(std::stod(album), 7.0, 1.0);
      EXPECT_EQ(Tag(quietTarget, "REPLAYGAIN_ALBUM_GAIN"), album);
      // std::stod stops at the unit, so the suffix needs its own check.
      EXPECT_TRUE(Tag(loudTarget, "REPLAYGAIN_TRACK_GAIN").ends_with(" dB"));
      const std::string back = dir_ / "back.wav";
      ASSERT_EQ(test::RunProgram({"flac", "-d", "-s", "-f", "-o", back, loudTarget}).exitCode, 0);
      EXPECT_TRUE(test::ReadWav(back).items == sine);
    } else {
      // Opus gains are whole numbers in steps of 1/256 dB, relative to -23 LUFS. The loud file
      // needs 0 and the quiet one about 1,541; the tolerance of 26 is roughly 0.1 dB.
      EXPECT_NEAR(std::stoi(Tag(loudTarget, "R128_TRACK_GAIN")), 0, 26);
      EXPECT_NEAR(std::stoi(Tag(quietTarget, "R128_TRACK_GAIN")), 6.02 * 256, 26);
      EXPECT_FALSE(Tag(loudTarget, "R128_ALBUM_GAIN").empty());
      // Opus files carry the R128 tags instead, and Tag returns an empty text for a missing one.
      EXPECT_EQ(Tag(loudTarget, "REPLAYGAIN_TRACK_GAIN"), "");
    }
  }
}

// Targets of the codec modules get the same values, measured from the
// source, as ID3 TXXX frames, Vorbis comments and ASF attributes.
TEST_F(FlacOpusRoutinesTest, ReplayGainReachesMp3OggAndWmaTargets) {
  ASSERT_TRUE(test::HaveProgram("mutagen-inspect") && test::HaveProgram("ffmpeg"));
  const std::string wav = dir_ / "sine.wav";
  test::WriteWav(wav, 44100, 2, SineAtMinus23Lufs(44100, 44100 * 5));
  // The first number after `name=` in mutagen's listing, case ignored.
  const auto value = [](const std::string& listing, std::string name) {
    std::string lower = listing;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto at = lower.find(name + "=");
    // Lowering the case keeps every offset, so the number can be read from the original listing. A
    // missing tag gives NaN, which fails any EXPECT_NEAR.
    return at == std::string::npos ? std::nan("") : std::stod(listing.substr(at + name.size() + 1));
  };
  for (const int format : {kFormatMp3, kFormatOgg, kFormatWma}) {
    SCOPED_TRACE(FormatText(format));
    const std::string plain = dir_ / ("plain." + FormatText(format)), out = dir_ / ("gain-" + FormatText(format));
    fs::create_directories(out);
    // The reference file is made without gain tags, from the same source and with otherwise equal
    // settings.
    settings_.replayGain = 0;
    ASSERT_TRUE(test::Succeeded(Converter(format)->ConvertFile(wav, plain)));
    settings_.replayGain = 1;
    settings_.outputFormat = format;
    JobInput input;
    input.sources = {wav};
    input.extension = FormatText(format);
    input.sameFolder = false;
    input.outputFolder = out;
    ASSERT_EQ(ConversionWorker(test::ProgramDir(), settings_).Run(BuildConversionJob(input), dialog_).succeeded, 1)
        << dialog_.log;
    const std::string target = out + "/sine." + input.extension;
    const std::string listing = test::RunProgram({"mutagen-inspect", target}).out;
    EXPECT_NEAR(value(listing, "REPLAYGAIN_TRACK_GAIN"), 5.0, 0.1) << listing;
    EXPECT_NEAR(value(listing, "REPLAYGAIN_TRACK_PEAK"), std::pow(10.0, -23.0 / 20.0), 0.001) << listing;
    // With a single track the album gain equals the track gain.
    EXPECT_NEAR(value(listing, "REPLAYGAIN_ALBUM_GAIN"), 5.0, 0.1) << listing;
    // These formats are lossy, so the target is compared with the untagged encoding and not with
    // the source: tagging must leave the decoded audio unchanged.
    EXPECT_TRUE(test::DecodeWithFfmpeg(target).items == test::DecodeWithFfmpeg(plain).items);
  }
}

}  // namespace
}  // namespace quaverly
