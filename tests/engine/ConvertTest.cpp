/*
 * Converts generated media files and inspects the results with ffmpeg, ffprobe and small readers
 * for MP3 frames and WAV files. Most tests go through Convert, which reports only success or
 * failure; those that need the kind of an error, the computed range or single progress reports
 * drive CMp3Converter directly. Both ways send progress to a recording dialog and texts to a
 * recording log, which the tests then read. The last test repeats a conversion in a child process
 * with its own terminal.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "engine/App.h"
#include "engine/Mp3Converter.h"
#include "engine/TVException.h"
#include "Mp3Frames.h"
#include "mediagraph/MediaTools.h"
#include "support/Process.h"
#include "support/RecordingDialog.h"
#include "support/RecordingLog.h"
#include "support/TempDir.h"

namespace quaverly::engine {
namespace {

namespace fs = std::filesystem;

class ConvertTest : public testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also skips the test body, so without these programs nothing here fails.
    if (!test::HaveProgram("ffmpeg") || !test::HaveProgram("ffprobe")) GTEST_SKIP() << "needs ffmpeg and ffprobe";
    app.programDir = test::ProgramDir();
    app.progressDialog = &dialog;
    app.log = &out;
  }

  // Gives a directly driven converter the same dialog, program folder and log that SetUp puts into
  // `app`.
  ConverterContext Context() { return ConverterContext{&dialog, {}, test::ProgramDir(), &out}; }

  // The kind of the engine failure of converting `source` to MP3, 0 when none.
  uint32_t Mp3FailureKind(const std::string& source, const std::string& target) {
    // Convert turns a failure into false, so the converter is run by hand here to catch the
    // exception and read its kind. The source and the target are set before Run. An exception of
    // another type is not caught and fails the test.
    try {
      CMp3Converter c(Context());
      c.SetSource(source);
      c.SetTarget(target);
      c.DetachClock();
      c.Run();
    } catch (const CTVException& e) {
      return e.kind;
    }
    return 0;
  }

  test::TempDir dir;
  test::RecordingDialog dialog;
  test::RecordingLog out;
  ConverterApp app;
};

TEST_F(ConvertTest, FlacToMp3IsAnMpegFileWithAnInfoFrame) {
  const std::string flac = dir / "song.flac", target = dir / "song.mp3";
  ASSERT_TRUE(test::MakeFlac(flac, 2.5, 44100, 2, "s16"));
  ASSERT_TRUE(Convert(app, flac, target));
  // The target must be a bare MPEG stream, not MP3 data wrapped in a RIFF file.
  EXPECT_NE(test::ReadTextFile(target).substr(0, 4), "RIFF");
  const std::vector<test::Mp3Frame> frames = test::ReadMp3Frames(target);
  // 2.5 s at 44100 Hz are 110250 samples, or about 96 frames; 90 leaves some slack.
  ASSERT_GT(frames.size(), 90u);  // 2.5 s of 1152-sample frames
  EXPECT_TRUE(frames.front().infoTag);
  // Starts at 1 because frame 0 is the Info frame, which carries no sound.
  for (size_t i = 1; i < frames.size(); ++i) {
    EXPECT_FALSE(frames[i].infoTag) << i;
    EXPECT_EQ(frames[i].sampleRate, 44100) << i;
    EXPECT_EQ(frames[i].bitrate, 128) << i;
  }
  // The Info frame's delay and padding give a gapless decoder the source's length.
  EXPECT_EQ(test::DecodeRaw(target, "s16le").size(), test::DecodeRaw(flac, "s16le").size());
  EXPECT_EQ(test::ProbeFormat(target), "mp3");
  EXPECT_NE(out.out.find("转换成功，用了"), std::string::npos);
  EXPECT_FALSE(dialog.positions.empty());
  EXPECT_EQ(dialog.percentTexts.back(), "100%");
}

TEST_F(ConvertTest, FlacToWavIsTheDecodersPcmSampleExact) {
  // The upper-case extension also shows that the choice of format ignores case.
  const std::string flac = dir / "song.flac", target = dir / "song.WAV";
  ASSERT_TRUE(test::MakeFlac(flac, 1.5, 22050, 1, "s16"));
  ASSERT_TRUE(Convert(app, flac, target));
  const test::RiffWave w = test::ReadRiffWave(target);
  ASSERT_TRUE(w.valid);
  EXPECT_EQ(w.formatTag, 1);
  EXPECT_EQ(w.sampleRate, 22050u);
  EXPECT_EQ(w.channels, 1);
  EXPECT_EQ(w.bits, 16);
  // Compared with == inside EXPECT_TRUE, so a mismatch does not print both blocks of binary
  // samples.
  EXPECT_TRUE(w.data == test::DecodeRaw(flac, "s16le"));
}

TEST_F(ConvertTest, FlacToWmaUsesTheVersion9ProfileReducedToAudio) {
  const std::string flac = dir / "song.flac", target = dir / "song.wma";
  ASSERT_TRUE(test::MakeFlac(flac, 2, 44100, 2, "s16"));
  ASSERT_TRUE(Convert(app, flac, target));
  const std::string probe = test::ProbeStreams(target);
  // The rate drops from the source's 44100 Hz to 32000 Hz because the profile decides the output
  // format, not the source.
  EXPECT_EQ(probe, "codec_name=wmav2\ncodec_type=audio\nsample_rate=32000\nchannels=2\nbit_rate=40000\n");
  // The first frame the decoder drops is made up for: the length is kept.
  const double seconds = static_cast<double>(test::DecodeRaw(target, "s16le").size()) / (4 * 32000);
  // A stereo sample pair takes 4 bytes, hence the division by 4 * 32000 above. The tolerance is
  // 2048 samples, or 0.064 s.
  EXPECT_NEAR(seconds, 2.0, 2048.0 / 32000);
}

TEST_F(ConvertTest, UnknownOrShortTargetsFailWithoutWork) {
  const std::string flac = dir / "song.flac";
  ASSERT_TRUE(test::MakeFlac(flac, 0.2, 8000, 1, "s16"));
  // An extension with no converter, a name too short to hold a known one, and one that merely
  // begins like a known one.
  for (const std::string& target : {dir / "song.ogg", std::string("a.m"), dir / "song.flac2"}) {
    ConverterApp fresh;
    fresh.programDir = test::ProgramDir();
    EXPECT_FALSE(Convert(fresh, flac, target)) << target;
    EXPECT_FALSE(fs::exists(target)) << target;
  }
  // The same missing source seen both ways: false from Convert, and a specific kind from the
  // converter itself.
  EXPECT_FALSE(Convert(app, dir / "missing.flac", dir / "missing.mp3"));
  EXPECT_EQ(Mp3FailureKind(dir / "missing.flac", dir / "x.mp3"), kKindMissingSource);
}

TEST_F(ConvertTest, VideoToMp3CompressesTheFirstAudioStreamOnly) {
  const std::string video = dir / "clip.mkv", target = dir / "clip.mp3";
  // The last flag adds a second audio stream, which the checks below expect to be ignored.
  ASSERT_TRUE(test::MakeVideo(video, 1.5, true, true));
  ASSERT_TRUE(Convert(app, video, target));
  const std::vector<test::Mp3Frame> frames = test::ReadMp3Frames(target);
  ASSERT_GT(frames.size(), 1u);
  EXPECT_TRUE(frames.front().infoTag);
  EXPECT_EQ(frames.back().sampleRate, 44100);  // stream 2 is at 22.05 kHz
  EXPECT_EQ(frames.back().mode, 3);            // mono
  // No numbered second file may appear for the other audio stream.
  EXPECT_FALSE(fs::exists(dir / "clip(2).mp3"));
}

TEST_F(ConvertTest, SourceWithoutAudioFailsBeforeAnythingRuns) {
  const std::string video = dir / "silent.mp4", target = dir / "silent.mp3";
  ASSERT_TRUE(test::MakeVideo(video, 0.5, false));
  EXPECT_EQ(Mp3FailureKind(video, target), kKindNoAudio);
  // The missing audio has to be noticed before the target is created, so not even an empty file is
  // left.
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(Convert(app, video, dir / "silent.wma"));
  EXPECT_FALSE(fs::exists(dir / "silent.wma"));
}

TEST_F(ConvertTest, VideoTargetsKeepThePicture) {
  const std::string video = dir / "clip.mkv";
  ASSERT_TRUE(test::MakeVideo(video, 1, true, false));
  // The WMV lists sound before picture, the AVI the reverse. The AVI's bit rate is that of plain
  // PCM: 44100 samples of 16 bits in one channel make 705600.
  const std::pair<std::string, std::string> cases[] = {
      {"clip.wmv",
       "codec_name=wmav2\ncodec_type=audio\nsample_rate=32000\nchannels=2\nbit_rate=40000\n"
       "codec_name=wmv2\ncodec_type=video\nwidth=160\nheight=120\n"},
      {"clip.avi",
       "codec_name=rawvideo\ncodec_type=video\nwidth=160\nheight=120\n"
       "codec_name=pcm_s16le\ncodec_type=audio\nsample_rate=44100\nchannels=1\nbit_rate=705600\n"},
  };
  for (const auto& [name, streams] : cases) {
    ConverterApp fresh;
    fresh.programDir = test::ProgramDir();
    fresh.log = &out;
    ASSERT_TRUE(Convert(fresh, video, dir / name)) << name;
    std::string probe = test::ProbeStreams(dir / name);
    // ffprobe prints an unknown bit rate as N/A for some streams; only the fields above matter.
    std::string kept;
    std::istringstream lines(probe);
    for (std::string line; std::getline(lines, line);)
      if (line.find("N/A") == std::string::npos) kept += line + "\n";
    EXPECT_EQ(kept, streams) << name;
  }
}

TEST_F(ConvertTest, RangeIsAShareOfTheDuration) {
  const std::string flac = dir / "ten.flac";
  ASSERT_TRUE(test::MakeFlac(flac, 10, 8000, 1, "s16"));
  struct Case {
    int64_t from, to, start, stop;
  };
  // Limits go in as ten-thousandths of the duration and come out in units of 100 ns: 5000 of 10 s
  // is 5 s, or 50'000'000. With a start given, -1 as the end means the full duration; with both at
  // -1 the range stays open.
  const Case cases[] = {
      {5000, -1, 50'000'000, 100'000'000},
      {2500, 7500, 25'000'000, 75'000'000},
      {-1, -1, 0, mediagraph::kOpenEnd},
  };
  for (const Case& c : cases) {
    CMp3Converter converter(Context());
    converter.SetSource(flac);
    converter.SetRange(c.from, c.to);
    EXPECT_EQ(converter.RangeStart(), c.start);
    EXPECT_EQ(converter.RangeStop(), c.stop);
  }
  // The middle half, converted.
  app.from = 2500;
  app.to = 7500;
  ASSERT_TRUE(Convert(app, flac, dir / "half.wav"));
  const std::string full = test::DecodeRaw(flac, "s16le");
  // 10 s at 8000 Hz are 80000 samples. The range begins at sample 20000 and is 40000 long, with 2
  // bytes to a sample.
  EXPECT_TRUE(test::ReadRiffWave(dir / "half.wav").data == full.substr(20000 * 2, 40000 * 2));
}

TEST_F(ConvertTest, ProgressReportsToTheDialogAndTheTerminal) {
  const std::string flac = dir / "ten.flac";
  ASSERT_TRUE(test::MakeFlac(flac, 10, 8000, 1, "s16"));
  std::stop_source stop;
  ConverterContext context = Context();
  context.stop = stop.get_token();
  CMp3Converter c(context);
  c.SetSource(flac);
  c.SetRange(2000, 6000);  // 2 s to 6 s
  // Each report first backs up over the previous status line with this many backspaces.
  const std::string erase(kStatusWidth, '\b');
  auto report = [&](int64_t current) {
    // Cleared so that `printed` holds the output of this one call.
    out.out.clear();
    const bool goOn = c.UpdateProgress(current, c.RangeStart(), c.RangeStop());
    const std::string printed = out.out;
    EXPECT_EQ(printed.substr(0, erase.size()), erase);
    // StatusLine must leave the text unchanged, which shows that it already has the form
    // StatusLine produces.
    EXPECT_EQ(StatusLine(printed.substr(erase.size())), printed.substr(erase.size()));
    return std::make_pair(goOn, printed.substr(erase.size()));
  };
  // 4 s lies halfway between 2 s and 6 s: (40 - 20) / (60 - 20) gives 50%.
  auto [goOn, line] = report(40'000'000);
  EXPECT_TRUE(goOn);
  EXPECT_EQ(line.rfind("完成50.00%，用了", 0), 0u) << line;
  EXPECT_NE(line.find("估计剩余"), std::string::npos);
  EXPECT_EQ(dialog.percentTexts.back(), "50%");
  EXPECT_EQ(dialog.positions.back(), 50);
  // At the very start nothing is done yet, so there is no rate from which to estimate the
  // remaining time.
  std::tie(goOn, line) = report(20'000'000);
  EXPECT_EQ(line.find("估计剩余"), std::string::npos);
  const size_t positions = dialog.positions.size();
  std::tie(goOn, line) = report(10'000'000);  // before the start: no progress
  EXPECT_EQ(line.rfind("用了", 0), 0u);
  EXPECT_NE(line.find("无进度信息"), std::string::npos);
  // Without progress the dialog gets no new position and its bar stays where it was.
  EXPECT_EQ(dialog.positions.size(), positions);
  // Reaching the end of the range returns false, which tells the caller to stop.
  std::tie(goOn, line) = report(60'000'000);
  EXPECT_FALSE(goOn);
  // An empty range has no progress to compute (and no division by zero).
  out.out.clear();
  c.UpdateProgress(30'000'000, 30'000'000, 30'000'000);
  EXPECT_NE(out.out.find("无进度信息"), std::string::npos);
  // 3 s is inside the range, so the false result can come only from the stop request.
  stop.request_stop();
  EXPECT_FALSE(report(30'000'000).first);
}

TEST_F(ConvertTest, StopEndsTheRunAsAFailureAndKeepsThePartialFile) {
  const std::string flac = dir / "song.flac", target = dir / "song.mp3";
  ASSERT_TRUE(test::MakeFlac(flac, 20, 44100, 2, "s16"));
  std::stop_source stop;
  // Requested before the conversion starts, so the outcome does not depend on timing.
  stop.request_stop();
  app.stop = stop.get_token();
  EXPECT_FALSE(Convert(app, flac, target));
  const std::vector<test::Mp3Frame> frames = test::ReadMp3Frames(target);
  ASSERT_FALSE(frames.empty());
  // Even a stopped run leaves a file that begins with its Info frame.
  EXPECT_TRUE(frames.front().infoTag);
  // 128 kbit/s are 16000 bytes a second, so the full 20 s would take about 320000 bytes.
  EXPECT_LT(fs::file_size(target), 20u * 16000);
}

// The core reads no keys and changes no terminal setting, even when its
// standard input is the foreground terminal; its texts go to the log only.
TEST_F(ConvertTest, RunWithATerminalLeavesItAloneAndPrintsNothing) {
  const std::string flac = dir / "song.flac", target = dir / "song.wav", printed = dir / "printed";
  ASSERT_TRUE(test::MakeFlac(flac, 1.0, 44100, 2, "s16"));
  // The child can take a new session and terminal without disturbing the test runner. It has to
  // leave through _exit, so that it neither runs the remaining tests nor deletes the temporary
  // folder the parent still uses.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A session of its own with a pseudo-terminal as its controlling terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    // setsid comes before the terminal is opened: a session leader without a controlling terminal
    // gets the first one it opens without O_NOCTTY, on Linux.
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::setsid() < 0) ::_exit(10);
    const int tty = ::open(::ptsname(master), O_RDWR);
    const int sink = ::open(printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The last condition makes sure the child is in the terminal's foreground group, where reading
    // keys would be possible at all.
    if (tty < 0 || sink < 0 || ::dup2(tty, STDIN_FILENO) < 0 || ::dup2(sink, STDOUT_FILENO) < 0 ||
        ::dup2(sink, STDERR_FILENO) < 0 || ::tcgetpgrp(STDIN_FILENO) != ::getpgrp())
      ::_exit(11);
    termios before{}, after{};
    ::tcgetattr(STDIN_FILENO, &before);
    ConverterApp run;
    run.programDir = test::ProgramDir();
    test::RecordingLog log;
    run.log = &log;
    const bool converted = Convert(run, flac, target);
    ::tcgetattr(STDIN_FILENO, &after);
    // Switching a terminal to single-key input changes these fields: line mode and echo in
    // c_lflag, and the read limits in VMIN and VTIME.
    const bool same = before.c_lflag == after.c_lflag && before.c_iflag == after.c_iflag &&
                      before.c_cc[VMIN] == after.c_cc[VMIN] && before.c_cc[VTIME] == after.c_cc[VTIME];
    ::_exit(!converted ? 12 : !same ? 13 : log.out.find("转换成功") == std::string::npos ? 14 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10/11: no terminal set up, 12: not converted, 13: settings changed, 14: no log";
  // Both output streams of the child went into this file, so a text printed past the log would
  // show up here.
  EXPECT_EQ(test::ReadTextFile(printed), "");
}

}  // namespace
}  // namespace quaverly::engine
