// What a failed or stopped conversion leaves behind: nothing but the
// sources, untouched, and one log line per file with its reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stop_token>

#include "mediagraph/MediaTools.h"
#include "pipeline/ConversionWorker.h"
#include "support/FileSizeLimit.h"
#include "support/Process.h"
#include "support/RecordingDialog.h"
#include "support/ResultAssert.h"
#include "support/TempDir.h"
#include "support/WavFixture.h"

namespace quaverly {
namespace {
namespace fs = std::filesystem;

struct Outcome {
  JobResult result;
  std::string log;
};

// Passes one source and target straight to the worker, without BuildConversionJob, so the caller
// picks the exact target path. stopAt10 is only tested for null: it switches on a stop that goes
// through the local source.
Outcome RunJob(const std::string& source, const std::string& target, int format, std::stop_source* stopAt10 = nullptr,
               bool fullDisk = false) {
  EncoderSettings settings;
  settings.outputFormat = format;
  test::RecordingDialog dialog;
  std::stop_source stop;
  // Waiting for 10 percent puts the stop in the middle of the file; a stop before the first file
  // would log nothing at all.
  if (stopAt10) dialog.onProgress = [&](int percent) { if (percent >= 10) stop.request_stop(); };
  Outcome o;
  if (fullDisk) {
    // The limit of 61440 bytes lasts as long as this object, so it must stay in scope around the
    // run.
    const test::FileSizeLimit full(60 * 1024);
    o.result = ConversionWorker(test::ProgramDir(), settings).Run({{source, target}}, dialog, stop.get_token());
  } else {
    o.result = ConversionWorker(test::ProgramDir(), settings).Run({{source, target}}, dialog, stop.get_token());
  }
  o.log = dialog.log;
  return o;
}

// Four faults times three formats give twelve runs, each in its own folder, so leftovers of one
// cannot disturb the next.
TEST(ConversionFailures, LeaveOnlyTheUntouchedSourceAndSayWhy) {
  enum class Fault { kEmpty, kFlippedHeader, kFullDisk, kStop };
  struct Case {
    const char* name;
    Fault fault;
    // Matched directly after the opening bracket of the failure line; the text that follows this
    // start may vary.
    const char* reasonStart;
  };
  const Case cases[] = {
      {"empty WAV", Fault::kEmpty, "Error opening input file: "},
      {"bit-flipped header", Fault::kFlippedHeader, "Error opening input file: "},
      {"full disk", Fault::kFullDisk, "Output file write error"},
      {"stop in mid-file", Fault::kStop, "Conversion stopped"},
  };
  const std::pair<int, const char*> formats[] = {{kFormatMp3, "mp3"}, {kFormatOgg, "ogg"}, {kFormatWma, "wma"}};
  for (const Case& c : cases) {
    for (const auto& [format, extension] : formats) {
      SCOPED_TRACE(std::string(c.name) + " to " + extension);
      test::TempDir dir;
      const std::string source = dir / "in.wav", target = dir / (std::string("in.") + extension);
      // 20 s of stereo: far beyond 60 KiB in every output format.
      test::WriteWav(source, 44100, 2, test::MakeTone(44100, 2, 44100 * 20));
      if (c.fault == Fault::kEmpty) test::WriteTextFile(source, "");
      if (c.fault == Fault::kFlippedHeader) {
        std::string bytes = test::ReadTextFile(source);
        // XOR with a non-zero mask is certain to change each chosen byte: R, 0x52, becomes 0x08.
        // The file keeps its length and its samples.
        for (std::size_t i : {0, 8, 12, 20}) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);  // RIFF, WAVE, fmt, format
        test::WriteTextFile(source, bytes);
      }
      // Read after the fault was applied, so the later comparison is with the very bytes the
      // worker was given.
      const std::string before = test::ReadTextFile(source);
      std::stop_source unused;
      const Outcome o = RunJob(source, target, format, c.fault == Fault::kStop ? &unused : nullptr,
                               c.fault == Fault::kFullDisk);
      // A stop in mid-file counts as a failure with its own log line and also sets stopped; the
      // other three faults leave stopped false.
      EXPECT_EQ(o.result.failed, 1);
      EXPECT_EQ(o.result.succeeded, 0);
      EXPECT_NE(o.log.find("到: " + target + "\n转换失败! (" + c.reasonStart), std::string::npos) << o.log;
      // The text means "unknown error": each failure here must give a specific reason instead.
      EXPECT_EQ(o.log.find("未知错误"), std::string::npos);
      // Neither a partial target nor a temporary file may remain.
      EXPECT_EQ(test::FileNames(dir.path()), std::vector<std::string>{"in.wav"});
      EXPECT_EQ(test::ReadTextFile(source), before);
      EXPECT_EQ(o.result.stopped, c.fault == Fault::kStop);
    }
  }
}

// An approved overwrite that fails has not destroyed the file it was to replace.
TEST(ConversionFailures, FailedOverwriteKeepsTheOldFile) {
  for (const auto& [format, extension] : {std::pair{kFormatMp3, "mp3"}, {kFormatOgg, "ogg"}, {kFormatWma, "wma"}}) {
    SCOPED_TRACE(extension);
    test::TempDir dir;
    const std::string source = dir / "in.wav", target = dir / (std::string("old.") + extension);
    test::WriteWav(source, 44100, 2, test::MakeTone(44100, 2, 44100 * 20));
    test::WriteTextFile(target, "the older file");
    EncoderSettings settings;
    settings.outputFormat = format;
    test::RecordingDialog dialog;
    dialog.answers.push_back({true, false, false, false});  // overwrite
    JobResult r;
    {
      // The inner block ends the size limit before the second run below, which has to succeed with
      // the same files.
      const test::FileSizeLimit full(60 * 1024);
      r = ConversionWorker(test::ProgramDir(), settings).Run({{source, target}}, dialog);
    }
    EXPECT_EQ(r.failed, 1);
    // The old content can survive only if the new file does not take the target's place until it
    // is complete.
    EXPECT_EQ(test::ReadTextFile(target), "the older file");
    EXPECT_EQ(test::FileNames(dir.path()), (std::vector<std::string>{"in.wav", std::string("old.") + extension}));
    // Without the fault the same answer replaces it.
    dialog.answers.push_back({true, false, false, false});
    r = ConversionWorker(test::ProgramDir(), settings).Run({{source, target}}, dialog);
    EXPECT_EQ(r.succeeded, 1);
    // The older text has 14 bytes, so a size above 1000 shows that it was really replaced.
    EXPECT_GT(fs::file_size(target), 1000u);
  }
}

// An engine conversion that fails names the engine's reason.
TEST(ConversionFailures, EngineFailureReachesTheLog) {
  test::TempDir dir;
  const std::string flac = dir / "empty.flac";
  test::WriteTextFile(flac, "");
  const Outcome o = RunJob(flac, dir / "empty.mp3", kFormatMp3);
  EXPECT_EQ(o.result.failed, 1);
  // The code after 0x is left open, so the check does not depend on which error the engine gives
  // for a zero-byte file.
  EXPECT_NE(o.log.find("转换失败! (A media engine call failed (0x"), std::string::npos) << o.log;
  EXPECT_EQ(test::FileNames(dir.path()), std::vector<std::string>{"empty.flac"});
}

// An audio stream without a single sample converts to nothing: every target
// format fails with the reason, where a WAV of 44 bytes once counted as done.
TEST(ConversionFailures, SourceWithoutSamplesFailsForEveryFormat) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  test::TempDir dir;
  const std::string flac = dir / "empty.flac";
  // Zero seconds of silence give a FLAC with a proper header but no samples, unlike the zero-byte
  // file in the test above.
  ASSERT_TRUE(test::Ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo", "-t", "0", "-c:a", "flac", flac}));
  const std::pair<int, const char*> formats[] = {{kFormatWav, "wav"},  {kFormatMp3, "mp3"},   {kFormatWma, "wma"},
                                                 {kFormatOgg, "ogg"},  {kFormatFlac, "flac"}, {kFormatOpus, "opus"}};
  for (const auto& [format, extension] : formats) {
    SCOPED_TRACE(extension);
    const Outcome o = RunJob(flac, dir / (std::string("out.") + extension), format);
    EXPECT_EQ(o.result.failed, 1);
    EXPECT_NE(o.log.find("The source holds no audio"), std::string::npos) << o.log;
    EXPECT_EQ(test::FileNames(dir.path()), std::vector<std::string>{"empty.flac"});
  }
}

// A source cut off in the middle still decodes up to the cut: the output is
// shorter but valid, and the file counts as converted.
TEST(ConversionFailures, CutOffMp3AndOggGiveAShortenedValidFile) {
  for (const auto& [format, extension] : {std::pair{kFormatMp3, "mp3"}, {kFormatOgg, "ogg"}}) {
    SCOPED_TRACE(extension);
    test::TempDir dir;
    const std::string wav = dir / "tone.wav", cut = dir / (std::string("cut.") + extension);
    test::WriteWav(wav, 44100, 2, test::MakeTone(44100, 2, 44100 * 4));
    // The worker makes the test's own input; an assertion is needed because the cut below works on
    // an existing file.
    ASSERT_EQ(RunJob(wav, cut, format).result.succeeded, 1);
    fs::resize_file(cut, fs::file_size(cut) / 2);
    const std::string back = dir / "back.wav";
    const Outcome o = RunJob(cut, back, kFormatWav);
    EXPECT_EQ(o.result.succeeded, 1) << o.log;
    const test::WavContent pcm = test::ReadWav(back);
    EXPECT_EQ(pcm.channels, 2);
    // Items count both channels: the full 4 seconds have 352800, half of that is 176400. The
    // bounds of 1 and 3 seconds, 88200 and 264600, leave room because half the bytes need not hold
    // exactly half the sound.
    EXPECT_GT(pcm.items.size(), 44100u * 2);
    EXPECT_LT(pcm.items.size(), 44100u * 2 * 3);
  }
}

}  // namespace
}  // namespace quaverly
