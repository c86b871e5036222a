// A job that converts several files at once must give what converting them
// one after another gives: targets, bytes, log and counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>

#include "pipeline/ConversionWorker.h"
#include "support/Process.h"
#include "support/RecordingDialog.h"
#include "support/TempDir.h"
#include "support/WavFixture.h"

namespace quaverly {
namespace {
namespace fs = std::filesystem;

std::string Bytes(const fs::path& path) { return test::ReadTextFile(path); }

// Replaces every `from` in `text` by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

struct JobRun {
  JobResult result;
  std::string log;
  std::vector<std::string> prompts;
};

JobRun Convert(const std::vector<std::string>& sources, const fs::path& out, int format, int jobs,
            test::RecordingDialog& dialog, std::stop_token stop = {}) {
  fs::create_directories(out);
  EncoderSettings settings;
  settings.outputFormat = format;
  settings.jobs = jobs;
  const char* extensions[] = {"wav", "wma", "mp3", "ogg"};
  const ConversionJob job = BuildConversionJob({sources, extensions[format], false, out.string()});
  JobRun run;
  run.result = ConversionWorker(test::ProgramDir(), settings).Run(job, dialog, stop);
  std::lock_guard lock(dialog.mutex);
  run.log = dialog.log;
  run.prompts = dialog.prompts;
  return run;
}

JobRun Convert(const std::vector<std::string>& sources, const fs::path& out, int format, int jobs) {
  test::RecordingDialog dialog;
  return Convert(sources, out, format, jobs, dialog);
}

// Sources of every kind, made by the peer tools, with tags where the kind
// carries them, and one WAV that cannot be read.
class ParallelJob : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    const fs::path in = dir_->path() / "in";
    fs::create_directories(in);
    test::WriteWav(in / "tone.wav", 44100, 2, test::MakeTone(44100, 2, 44100 * 3));
    test::WriteWav(in / "mono.wav", 22050, 1, test::MakeTone(22050, 1, 22050 * 2));
    test::WriteTextFile(in / "broken.wav", "RIFF....WAVEjunk");
    const std::string tone = (in / "tone.wav").string();
    const auto tagged = [&](const std::string& target, std::vector<std::string> codec) {
      std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-i", tone};
      argv.insert(argv.end(), codec.begin(), codec.end());
      argv.insert(argv.end(), {"-metadata", "title=Tone", "-metadata", "artist=Peer", "-metadata", "album=Mix",
                               (in / target).string()});
      return test::RunProgram(argv).exitCode == 0;
    };
    ok_ = tagged("song.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}) &&
          tagged("speech.wma", {"-c:a", "wmav2", "-b:a", "96k"}) &&
          tagged("piece.ogg", {"-c:a", "libvorbis", "-q:a", "2"});
    for (const char* name : {"tone.wav", "song.mp3", "broken.wav", "speech.wma", "mono.wav", "piece.ogg"})
      sources_.push_back((in / name).string());
  }
  static void TearDownTestSuite() {
    delete dir_;
    sources_.clear();
  }

  static inline test::TempDir* dir_ = nullptr;
  static inline std::vector<std::string> sources_;
  static inline bool ok_ = false;
};

TEST_F(ParallelJob, FourAtOnceGiveWhatOneAtATimeGives) {
  ASSERT_TRUE(ok_) << "the peer tools could not make the sources";
  // broken.wav fails but to WAV (a copy); the mono 22,050 Hz WAV at
  // 128 kbit/s is refused by the WMA writer.
  const struct {
    int format, succeeded;
  } cases[] = {{kFormatMp3, 5}, {kFormatWma, 4}, {kFormatWav, 6}, {kFormatOgg, 5}};
  for (const auto [format, succeeded] : cases) {
    SCOPED_TRACE(format);
    const fs::path one = dir_->path() / ("one" + std::to_string(format));
    const fs::path four = dir_->path() / ("four" + std::to_string(format));
    const JobRun sequential = Convert(sources_, one, format, 1);
    const JobRun parallel = Convert(sources_, four, format, 4);

    EXPECT_EQ(sequential.result.succeeded, succeeded);
    EXPECT_EQ(sequential.result.failed, 6 - succeeded) << sequential.log;
    EXPECT_EQ(parallel.result.succeeded, sequential.result.succeeded);
    EXPECT_EQ(parallel.result.failed, sequential.result.failed);
    EXPECT_EQ(parallel.log, Replaced(sequential.log, one.string(), four.string()));
    ASSERT_EQ(test::FileNames(four), test::FileNames(one));

    for (const std::string& name : test::FileNames(one)) {
      SCOPED_TRACE(name);
      if (format != kFormatOgg || fs::path(name).stem() == "piece") {
        // Ogg to Ogg is a copy; every other output is byte for byte the same.
        EXPECT_TRUE(Bytes(four / name) == Bytes(one / name));
        continue;
      }
      // A new Ogg stream gets a random serial number: the decoded audio and
      // the comments must match.
      const test::WavContent a = test::ReadWav(one / name), b = test::ReadWav(four / name);
      EXPECT_FALSE(a.items.empty());
      EXPECT_TRUE(a.items == b.items);
      const auto comments = [](const fs::path& p) {
        return test::RunProgram({"vorbiscomment", "-l", p.string()}).out;
      };
      EXPECT_EQ(comments(four / name), comments(one / name));
    }
  }
}

// Two sources that map to one target: the second is renamed, also when the
// first failed (its claim holds), however many files run at once.
TEST_F(ParallelJob, SourcesWithOneTargetGetDistinctNames) {
  const fs::path other = dir_->path() / "other";
  fs::create_directories(other);
  test::WriteWav(other / "tone.wav", 8000, 1, test::MakeTone(8000, 1, 8000));
  test::WriteWav(other / "broken.wav", 8000, 1, test::MakeTone(8000, 1, 8000));
  const std::vector<std::string> sources = {sources_[0], (other / "tone.wav").string(), sources_[2],
                                            (other / "broken.wav").string()};
  for (const int jobs : {1, 4}) {
    SCOPED_TRACE(jobs);
    const fs::path out = dir_->path() / ("same" + std::to_string(jobs));
    test::RecordingDialog dialog;  // answers every prompt with auto-rename
    const JobRun run = Convert(sources, out, kFormatMp3, jobs, dialog);
    EXPECT_EQ(run.result.succeeded, 3);
    EXPECT_EQ(run.prompts.size(), 2u);
    EXPECT_EQ(test::FileNames(out), (std::vector<std::string>{"broken_001.mp3", "tone.mp3", "tone_001.mp3"}));
    // Three seconds against one: each name holds its own source.
    EXPECT_GT(fs::file_size(out / "tone.mp3"), 2 * fs::file_size(out / "tone_001.mp3"));
  }
}

// The choice remembered in the prompt applies to every later pair; an
// overwrite of an earlier file's target lands after it, as one at a time.
TEST_F(ParallelJob, RememberedChoiceAppliesToTheLaterPairs) {
  const fs::path in = dir_->path() / "copies", again = dir_->path() / "copies/again";
  fs::create_directories(again);
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) test::WriteTextFile(in / name, std::string("new ") + name);
  test::WriteTextFile(again / "c.wav", "newest c.wav");
  const std::vector<std::string> sources = {(in / "a.wav").string(), (in / "b.wav").string(), (in / "c.wav").string(),
                                            (again / "c.wav").string()};
  for (const int jobs : {1, 4}) {
    SCOPED_TRACE(jobs);
    const fs::path out = dir_->path() / ("remembered" + std::to_string(jobs));
    fs::create_directories(out);
    for (const char* name : {"a.wav", "b.wav"}) test::WriteTextFile(out / name, "old");
    test::RecordingDialog dialog;
    dialog.answers.push_back({true, false, true, false});  // overwrite, save for this task
    const JobRun run = Convert(sources, out, kFormatWav, jobs, dialog);
    EXPECT_EQ(run.result.succeeded, 4);
    EXPECT_EQ(run.prompts.size(), 1u);
    EXPECT_EQ(test::FileNames(out), (std::vector<std::string>{"a.wav", "b.wav", "c.wav"}));
    EXPECT_EQ(Bytes(out / "a.wav"), "new a.wav");
    EXPECT_EQ(Bytes(out / "b.wav"), "new b.wav");
    EXPECT_EQ(Bytes(out / "c.wav"), "newest c.wav");
  }
}

// Lets the progress hook hold files back until `count` of them have started.
class StartGate {
 public:
  explicit StartGate(std::size_t count) : count_(count) {}
  // True once `count` files were seen together within the time limit.
  bool Arrive(int fileIndex) {
    std::unique_lock lock(mutex_);
    seen_.insert(fileIndex);
    if (seen_.size() >= count_) opened_.notify_all();
    return opened_.wait_for(lock, std::chrono::seconds(20), [&] { return seen_.size() >= count_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  std::set<int> seen_;
  std::size_t count_;
};

TEST_F(ParallelJob, StopWithFourRunningLeavesNoneOfTheirTargets) {
  const fs::path in = dir_->path() / "long", out = dir_->path() / "stopped";
  fs::create_directories(in);
  std::vector<std::string> sources;
  const std::vector<int16_t> minute = test::MakeTone(44100, 2, 44100 * 60);
  for (const char* name : {"1.wav", "2.wav", "3.wav", "4.wav", "5.wav"}) {
    test::WriteWav(in / name, 44100, 2, minute);
    sources.push_back((in / name).string());
  }
  test::RecordingDialog dialog;
  std::stop_source stop;
  StartGate gate(4);
  std::atomic<bool> together = false;
  dialog.onFileProgress = [&](int index, int) {
    if (gate.Arrive(index)) together = true;
    stop.request_stop();
  };
  const JobRun run = Convert(sources, out, kFormatMp3, 4, dialog, stop.get_token());
  EXPECT_TRUE(together);
  EXPECT_TRUE(run.result.stopped);
  EXPECT_EQ(run.result.failed, 4);
  EXPECT_TRUE(fs::is_empty(out)) << test::FileNames(out).front();
  EXPECT_EQ(run.log.find("5.wav"), std::string::npos);  // never started
}

// Each conversion has its own reader: two WMA sources decode side by side,
// each to the length the peer decoder gives.
TEST_F(ParallelJob, TwoWmaSourcesDecodeSideBySide) {
  const fs::path in = dir_->path() / "wma", out = dir_->path() / "wma-out";
  fs::create_directories(in);
  std::vector<std::string> sources;
  for (const auto& [name, seconds] : {std::pair{"short", 4}, std::pair{"long", 7}}) {
    const std::string wav = (in / (std::string(name) + ".wav")).string();
    test::WriteWav(wav, 44100, 2, test::MakeTone(44100, 2, 44100 * seconds));
    sources.push_back((in / (std::string(name) + ".wma")).string());
    ASSERT_EQ(test::RunProgram({"ffmpeg", "-v", "error", "-i", wav, "-c:a", "wmav2", sources.back()}).exitCode, 0);
    ASSERT_EQ(test::RunProgram({"ffmpeg", "-v", "error", "-i", sources.back(), (in / (std::string(name) + ".peer.wav")).string()})
                  .exitCode,
              0);
  }
  test::RecordingDialog dialog;
  StartGate gate(2);
  std::atomic<bool> together = false;
  dialog.onFileProgress = [&](int index, int) {
    if (gate.Arrive(index)) together = true;
  };
  const JobRun run = Convert(sources, out, kFormatWav, 2, dialog);
  EXPECT_TRUE(together);
  EXPECT_EQ(run.result.succeeded, 2);
  for (const char* name : {"short", "long"}) {
    SCOPED_TRACE(name);
    const test::WavContent ours = test::ReadWav(out / (std::string(name) + ".wav"));
    const test::WavContent peer = test::ReadWav(in / (std::string(name) + ".peer.wav"));
    EXPECT_EQ(ours.items.size(), peer.items.size());
    EXPECT_GT(ours.items.size(), 0u);
  }
}

}  // namespace
}  // namespace quaverly
