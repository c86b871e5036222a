/*
 * Runs whole rip jobs against a scripted drive and a recording dialog, with either the WAV encoder
 * or a raw one that leaves the PCM as it was, then compares files, status log and dialog calls
 * with what the disc should give. The fixture builds settings and tasks, and Run takes them
 * through RipJob::RipFunc and fetches the log text. Drive, dialog and folders belong to the
 * fixture and keep their state from one Run to the next. A test that runs several jobs therefore
 * has to reset the counters, files and logs it looks at.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "RipJobFakes.h"
#include "rip/LogSeal.h"
#include "rip/RipJob.h"
#include "rip/TrackChecksums.h"
#include "support/TempDir.h"
#include "support/WavFixture.h"

namespace quaverly::rip {
namespace {

namespace fs = std::filesystem;
using quaverly::test::ProgramDir;
using quaverly::test::ReadTextFile;
using quaverly::test::TempDir;
using quaverly::test::WriteTextFile;
using namespace quaverly::rip::test;

// Tasks, TrackPcm and the sector numbers in the expected log texts all rest on this length. The
// drive hands out 26 sectors per chunk, so chunk 1 starts 26 sectors into a track and chunk 2
// starts 52 in.
constexpr int32_t kTrackSectors = kLoudEverySectors;
constexpr uint32_t kDiscId = 0x1234ABCD;

// Gives the PCM the drive should deliver for a track, computed without the job. Tracks lie end to
// end from sector 0, so track 3 starts after two track lengths. The amplitude has to be the one
// the drive plays, otherwise the comparison fails on correct output.
std::vector<uint8_t> TrackPcm(int track, int amplitude = 20000) {
  return DiscSectors((track - 1) * kTrackSectors, kTrackSectors, amplitude);
}

std::vector<uint8_t> FileBytes(const fs::path& path) {
  // Binary mode and stream buffer iterators pass each byte through, whitespace included. A file
  // that cannot be opened gives an empty vector, which then differs from the expected PCM.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<uint8_t> WavPcm(const fs::path& path) {
  const auto wav = quaverly::test::ReadWav(path.string());
  // These are EXPECT and not ASSERT because a fatal assertion can only be used in a function
  // returning void.
  EXPECT_EQ(wav.sampleRate, 44100);
  EXPECT_EQ(wav.channels, 2);
  const auto* bytes = reinterpret_cast<const uint8_t*>(wav.items.data());
  // Two bytes per 16-bit sample, in host byte order. The bytes are copied into the result before
  // the local WAV object goes away.
  return {bytes, bytes + wav.items.size() * 2};
}

std::vector<std::string> LinesOfTrack(const std::string& log, int track) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  char prefix[8];
  // Zero padding and the closing bracket keep track numbers apart: track 1 looks for "[001]" and
  // so does not pick up "[012]". Matching is at the start of the line only, so the same text
  // further along does not count.
  std::snprintf(prefix, sizeof prefix, "[%03d]", track);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  return lines;
}

// Files below `folder`, the folders themselves left out.
std::vector<fs::path> FilesBelow(const fs::path& folder) {
  std::vector<fs::path> files;
  // A job that wrote nothing may not have created the folder, and iterating over a missing one
  // would throw.
  if (!fs::exists(folder)) return files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (!e.is_directory()) files.push_back(e.path());
  // Directory iteration has no fixed order, so the list is sorted before tests compare it with a
  // literal one.
  std::sort(files.begin(), files.end());
  return files;
}

// Gives each test its own folder tree, drive and dialog. Only the temp folder is created up front;
// a test that wants a file in place before the rip creates the album folder itself.
class RipJobTest : public testing::Test {
 protected:
  void SetUp() override { fs::create_directories(temp); }

  RipJobSettings Settings(int encoderType) const {
    RipJobSettings s;
    s.config.EncoderType = encoderType;
    s.config.TempDir = temp.string();
    // The trailing slash matches the form BuildRipTasks leaves in this setting.
    s.config.MP3OutputDir = out.string() + "/";
    s.programFolder = ProgramDir();
    return s;
  }

  std::vector<RipTask> Tasks(std::initializer_list<int> tracks) const {
    std::vector<RipTask> tasks;
    for (const int n : tracks) {
      RipTask t;
      t.trackNumber = n;
      t.trackCount = 5;
      t.startSector = (n - 1) * kTrackSectors;
      // The end sector is inclusive, so it lies one below the start of the next track.
      t.endSector = n * kTrackSectors - 1;
      t.discId = kDiscId;
      t.artist = "Artist";
      t.album = "Album";
      t.title = "Title " + std::to_string(n);
      t.outputFolder = album;
      char name[32];
      // The extension here is only a placeholder. The job puts the encoder's own in its place,
      // which is why tests look for files through Target with "wav", "mp3" or "ogg".
      std::snprintf(name, sizeof name, "%02d-Title %d.ext", n, n);
      t.targetPath = album / name;
      tasks.push_back(t);
    }
    return tasks;
  }

  fs::path Target(int n, const std::string& ext) const {
    char name[32];
    std::snprintf(name, sizeof name, "%02d-Title %d.%s", n, n, ext.c_str());
    return album / name;
  }

  // Makes a factory for raw encoders, whose output can be compared byte for byte with the source
  // PCM. onTheFly selects between encoding during extraction and going through an intermediate
  // WAV. adjust runs last, so it can override anything set before it.
  static EncoderFactory Raw(bool onTheFly, std::function<void(RawEncoder&)> adjust = {}) {
    return [onTheFly, adjust](int type, const EncoderEnvironment& env) -> std::unique_ptr<CEncoder> {
      auto encoder = std::make_unique<RawEncoder>(type, env);
      encoder->bOnTheFlyEncoding = onTheFly;
      if (adjust) adjust(*encoder);
      return encoder;
    };
  }

  // Runs one job to its end and returns its result, leaving the status log text in log. On every
  // run it also checks what must hold for success and failure alike: the dialog hears of the end
  // exactly once, with the same result RipFunc returned, and the last tray call is an unlock.
  bool Run(std::vector<RipTask> tasks, RipJobSettings settings, EncoderFactory encoders = CreateEncoder) {
    RipJob job(std::move(tasks), std::move(settings), drive, dialog, std::move(encoders));
    drive.onStop = [&job] { job.state().RequestStop(); };  // Stop pressed while a chunk is read
    const bool ok = job.RipFunc();
    // The callback holds a reference to the local job, while the drive lives on in the fixture, so
    // it must not outlast this function.
    drive.onStop = nullptr;
    // The job may end without a status log, as when its folder is refused; the text is then empty
    // instead of a null pointer being followed.
    log = job.statusLog() ? ReadTextFile(job.statusLog()->path()) : "";
    EXPECT_EQ(dialog.doneCount, 1);
    EXPECT_EQ(dialog.lastSuccess, ok);
    EXPECT_FALSE(drive.trayCalls.empty());
    // EXPECT_FALSE above does not leave the function, so this check keeps back() away from an
    // empty vector.
    if (!drive.trayCalls.empty()) {
      EXPECT_FALSE(drive.trayCalls.back());  // unlocked at the end
    }
    // Back to zero, so that the next Run in the same test can again expect exactly one.
    dialog.doneCount = 0;
    return ok;
  }

  static EncoderFactory Wav() {
    // FindEncoderType is dereferenced unchecked, so this factory may only be used with a type
    // number it knows.
    return [](int type, const EncoderEnvironment& env) {
      return std::make_unique<CEncoder>(*FindEncoderType(type), env);
    };
  }

  // The folder name carries the user id, so users sharing one temp folder get separate private
  // folders.
  fs::path PrivateFolder() const { return temp / ("quaverly-" + std::to_string(::getuid())); }
  fs::path StatusLogPath() const { return PrivateFolder() / "1234ABCD.txt"; }

  // The paths below are initialised from dir, and members are initialised in order of declaration,
  // so dir has to stay first.
  TempDir dir;
  fs::path out = dir.path() / "out";
  fs::path album = out / "Artist" / "Album";
  fs::path temp = dir.path() / "temp";
  ScriptedExtractor drive;
  RecordingRipDialog dialog;
  std::string log;
};

// Each track leaves three status lines in a fixed order: the start, the completion with the time
// taken, and the checksums.
TEST_F(RipJobTest, WavTargetsHoldTheTracksAndTheLogOneSetPerTrack) {
  ASSERT_TRUE(Run(Tasks({1, 2, 3}), Settings(kEncoderWav), Wav()));
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(WavPcm(Target(n, "wav")), TrackPcm(n));
    const auto lines = LinesOfTrack(log, n);
    ASSERT_EQ(lines.size(), 3u) << log;
    EXPECT_EQ(lines[0].rfind("[00" + std::to_string(n) + "][I] : 正在提取音轨为 wav (", 0), 0u);
    EXPECT_EQ(lines[1].rfind("[00" + std::to_string(n) + "][C] : 提取音轨为 wav 文件已成功完成，总计耗时: 00:00:", 0), 0u);
    char sums[32];
    // The CRC32 is taken over the PCM alone, without the WAV header.
    std::snprintf(sums, sizeof sums, "CRC32 %08X, ", TrackChecksums::Crc32(TrackPcm(n)));
    EXPECT_NE(lines[2].find(sums), std::string::npos) << lines[2];
  }
  // The tracks and the rip log beside them.
  EXPECT_EQ(FilesBelow(out), (std::vector<fs::path>{Target(1, "wav"), Target(2, "wav"), Target(3, "wav"),
                                                    album / "Artist - Album.log"}));
  // No intermediate file is left behind; the status log is the one file that stays, and later runs
  // for the same disc add to it.
  EXPECT_TRUE(FilesBelow(temp).size() == 1 && FilesBelow(temp)[0].filename() == "1234ABCD.txt");

  // Track 2 again, overwriting: its earlier lines go, one new set comes.
  RipJobSettings again = Settings(kEncoderWav);
  again.config.OverwriteExisting = 1;
  ASSERT_TRUE(Run(Tasks({2}), again, Wav()));
  // Had the earlier lines stayed, there would be six.
  EXPECT_EQ(LinesOfTrack(log, 2).size(), 3u) << log;
  EXPECT_EQ(LinesOfTrack(log, 1).size(), 3u);
  // The last line starts at the log's size less its own length and one newline. Finding the CRC32
  // line there shows that the new set was added at the end, after the lines of track 3.
  EXPECT_EQ(log.rfind("[002][I] : CRC32"), log.size() - LinesOfTrack(log, 2)[2].size() - 1);
}

// With overwriting off, an existing target counts as no failure: the track is skipped with a
// single info line and the job goes on to track 3.
TEST_F(RipJobTest, AnExistingTargetIsKeptOrOverwrittenAsSet) {
  for (const int overwrite : {0, 1}) {
    SCOPED_TRACE(overwrite);
    fs::create_directories(album);
    WriteTextFile(Target(2, "wav"), "mine");
    // The drive counts opens over the whole test, so each pass starts again from zero.
    drive.opens = 0;
    RipJobSettings s = Settings(kEncoderWav);
    s.config.OverwriteExisting = overwrite;
    EXPECT_TRUE(Run(Tasks({2, 3}), s, Wav()));
    if (overwrite == 0) {
      EXPECT_EQ(ReadTextFile(Target(2, "wav")), "mine");
      EXPECT_EQ(drive.opens, 1);  // track 2 was never read
      ASSERT_EQ(LinesOfTrack(log, 2).size(), 1u);
      EXPECT_NE(LinesOfTrack(log, 2)[0].find("[I] : 目标文件已存在"), std::string::npos);
    } else {
      EXPECT_EQ(WavPcm(Target(2, "wav")), TrackPcm(2));
      EXPECT_EQ(drive.opens, 2);
    }
    EXPECT_EQ(WavPcm(Target(3, "wav")), TrackPcm(3));
    // Takes track 3 and the rip log away too, so the second pass starts with nothing but the file
    // it writes itself.
    fs::remove_all(out);
  }
}

TEST_F(RipJobTest, OnTheFlyEncodesWhileExtracting) {
  ASSERT_TRUE(Run(Tasks({1, 2}), Settings(kEncoderMp3), Raw(true)));
  EXPECT_EQ(FileBytes(Target(1, "mp3")), TrackPcm(1));
  EXPECT_EQ(FileBytes(Target(2, "mp3")), TrackPcm(2));
  // The converting mode belongs to the separate encoding step after an intermediate WAV, which
  // encoding on the fly does not have.
  EXPECT_EQ(std::count(dialog.modes.begin(), dialog.modes.end(), RipMode::kConverting), 0);
  EXPECT_EQ(LinesOfTrack(log, 1)[0].rfind("[001][I] : 正在提取音轨为 MPEG (", 0), 0u);
  EXPECT_EQ(LinesOfTrack(log, 1)[1].rfind("[001][C] : 提取音轨为 MPEG 文件已成功完成", 0), 0u);
  EXPECT_EQ(FilesBelow(temp).size(), 1u);  // the log only
}

// The intermediate WAV is an inner detail of the job: it is gone afterwards, and the start line
// speaks of the final file only.
TEST_F(RipJobTest, ThroughAnIntermediateWavTheWavIsRemovedAndTheLogNamesTheTarget) {
  for (const int type : {kEncoderOgg, kEncoderMp3}) {
    const std::string ext = FindEncoderType(type)->extension;
    SCOPED_TRACE(ext);
    ASSERT_TRUE(Run(Tasks({1}), Settings(type), Raw(false)));
    EXPECT_EQ(FileBytes(Target(1, ext)), TrackPcm(1));
    EXPECT_EQ(std::count(dialog.modes.begin(), dialog.modes.end(), RipMode::kConverting), 1);
    EXPECT_EQ(FilesBelow(temp), std::vector<fs::path>{StatusLogPath()});
    const std::string first = LinesOfTrack(log, 1).at(0);
    EXPECT_NE(first.find(" 到文件 " + Target(1, ext).string()), std::string::npos) << first;
    EXPECT_EQ(first.find(".wav"), std::string::npos) << first;
    // The dialog collects modes across runs, and the count of exactly one above holds for a single
    // run.
    dialog.modes.clear();
    fs::remove_all(out);
  }
}

// The status log sits in a subfolder that only its owner can enter, so a link at the old name in
// the shared folder has no effect. If the subfolder's own name is a link, the job stops before
// writing through it.
TEST_F(RipJobTest, LinksPlantedInTheSharedTemporaryFolderAreNotFollowed) {
  WriteTextFile(dir.path() / "victim", "theirs");
  // The name a log once had in the shared folder leads nowhere now.
  fs::create_symlink(dir.path() / "victim", temp / "1234ABCD.txt");
  ASSERT_TRUE(Run(Tasks({1}), Settings(kEncoderWav), Wav()));
  EXPECT_EQ(ReadTextFile(dir.path() / "victim"), "theirs");
  EXPECT_FALSE(LinesOfTrack(log, 1).empty());
  // owner_all is mode 0700: full rights for the owner and none for group or others.
  EXPECT_EQ(fs::symlink_status(PrivateFolder()).permissions() & fs::perms::mask, fs::perms::owner_all);

  // A link at the private folder's name: the rip is refused with a message, nothing written.
  fs::remove_all(PrivateFolder());
  fs::remove_all(out);
  fs::create_directory(dir.path() / "theirs");
  fs::create_directory_symlink(dir.path() / "theirs", PrivateFolder());
  dialog.messages.clear();
  // Ogg with a raw encoder that is not on the fly would need the temp folder for its WAV as well
  // as for the log, so both uses are covered.
  EXPECT_FALSE(Run(Tasks({1}), Settings(kEncoderOgg), Raw(false)));
  EXPECT_TRUE(FilesBelow(dir.path() / "theirs").empty());
  EXPECT_TRUE(FilesBelow(out).empty());
  ASSERT_EQ(dialog.messages.size(), 1u);
  EXPECT_NE(dialog.messages[0].find(PrivateFolder().string()), std::string::npos) << dialog.messages[0];
}

// A peak below 90 percent of full scale is raised to just under 90, and a louder track is left as
// it is. The peak must be known before scaling, so normalisation overrides on-the-fly encoding.
TEST_F(RipJobTest, NormalisationScalesQuietTracksOnly) {
  const struct {
    int peak;
    int encoderType;
    bool onTheFly;
    const char* factorText;
  } cases[] = {
      {29000, kEncoderMp3, true, "1.017"},  // on the fly set: ripped to WAV first
      {29000, kEncoderWav, false, "1.017"},  // the WAV target is scaled in place
      {31000, kEncoderMp3, true, "1.000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.peak << " type " << c.encoderType);
    drive.amplitude = c.peak;
    RipJobSettings s = Settings(c.encoderType);
    s.config.bNormTrackalization = 1;
    ASSERT_TRUE(Run(Tasks({1}), s, c.encoderType == kEncoderWav ? Wav() : Raw(c.onTheFly)));
    // For a peak of 29000 this gives about 88.498 percent, and 90 / 88.498 * 0.9999 is about
    // 1.0169, logged as 1.017. For 31000 it is about 94.6 percent, so the factor stays 1.
    const double percent = (c.peak - 0.999999) * 100.0 / 32768.0;
    const double factor = percent < 90 ? 90 / percent * 0.9999 : 1.0;
    const std::vector<uint8_t> source = TrackPcm(1, c.peak);
    const std::vector<uint8_t> result =
        c.encoderType == kEncoderWav ? WavPcm(Target(1, "wav")) : FileBytes(Target(1, "mp3"));
    ASSERT_EQ(result.size(), source.size());
    for (std::size_t i = 0; i < source.size(); i += 2) {
      // Puts a little-endian 16-bit sample together from its two bytes; the cast brings the sign
      // back.
      const auto in = static_cast<int16_t>(source[i] | source[i + 1] << 8);
      const auto got = static_cast<int16_t>(result[i] | result[i + 1] << 8);
      // Adding 0.5 and cutting toward zero can move a negative sample by almost 1.5: -10.49
      // becomes -9.99 and then -9.
      ASSERT_NEAR(got, in * factor, 1.5) << "sample " << i / 2;  // +0.5, then toward zero
    }
    EXPECT_NE(log.find("Normalizing Track with Factor      " + std::string(c.factorText) +
                       " (peak value=" + std::to_string(c.peak) + ")"),
              std::string::npos)
        << log;
    // The log has to say that normalisation is on when it changes the way the user chose.
    if (c.onTheFly) {
      EXPECT_NE(log.find("规格化已打开"), std::string::npos);
    }
    EXPECT_EQ(FilesBelow(temp).size(), 1u);
    fs::remove_all(out);
    // The status log outlives a run, and the searches above cover its whole text, so it is removed
    // before the next case.
    fs::remove(StatusLogPath());
  }
}

// A read error ends the whole job and not just the track. The failure line names the first sector
// of the chunk that failed: 26 for chunk 1 and 52 for chunk 2, or 0 when the drive could not be
// opened.
TEST_F(RipJobTest, AFailedExtractionLeavesNothingAndEndsTheJob) {
  const struct {
    const char* name;
    bool openFails;
    int failAtChunk;
    int encoderType;
    bool onTheFly;
    const char* sector;
  } cases[] = {
      {"open fails, on the fly", true, -1, kEncoderMp3, true, "扇区 0 处"},
      {"no medium from chunk 1, on the fly", false, 1, kEncoderMp3, true, "扇区 26 处"},
      {"no medium from chunk 1, through WAV", false, 1, kEncoderOgg, false, "扇区 26 处"},
      {"no medium from chunk 2, WAV target", false, 2, kEncoderWav, false, "扇区 52 处"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the whole drive, so open count, tray calls and failure settings all start fresh.
    drive = {};
    drive.openFails = c.openFails;
    drive.failAtChunk = c.failAtChunk;
    EXPECT_FALSE(Run(Tasks({1, 2}), Settings(c.encoderType), c.encoderType == kEncoderWav ? Wav() : Raw(c.onTheFly)));
    // An open that fails is counted as well, so one is expected in the first case too.
    EXPECT_EQ(drive.opens, 1);  // the job ended with the failed track
    EXPECT_TRUE(FilesBelow(out).empty());
    EXPECT_EQ(FilesBelow(temp).size(), 1u);
    const auto lines = LinesOfTrack(log, 1);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("[A] : 提取失败，在" + std::string(c.sector)), std::string::npos) << lines.back();
    // Searches the lines of both tracks, which only works because the log of the case before was
    // removed.
    EXPECT_EQ(log.find("[C]"), std::string::npos);
    fs::remove(StatusLogPath());
  }
}

TEST_F(RipJobTest, AnEncoderFailureRemovesThePartialTarget) {
  auto failing = Raw(true, [](RawEncoder& e) {
    // Blocks other than 3 succeed, so the encoder breaks after the target has been started. The
    // encoder's own error text must reach the log.
    e.failBlock = [](std::size_t block) { return block == 3 ? Result::Error("encoder broke") : Result::Ok(); };
  });
  EXPECT_FALSE(Run(Tasks({1}), Settings(kEncoderMp3), failing));
  EXPECT_TRUE(FilesBelow(out).empty());
  EXPECT_NE(log.find("[001][A] : encoder broke"), std::string::npos) << log;
}

// Even with overwriting on, a stopped rip leaves the user's earlier file as it was, with no second
// file beside it. The abort text depends on the way taken: on the fly it speaks of extraction and
// encoding, otherwise of extraction alone.
TEST_F(RipJobTest, StopDuringATrackKeepsTheUsersFileAndLeavesNoPartialFile) {
  const struct {
    int encoderType;
    bool onTheFly;
    const char* abortedText;
  } cases[] = {
      {kEncoderMp3, true, "[001][A] : 提取/编码操作已被中止在 "},
      {kEncoderOgg, false, "[001][A] : 提取已被中止在 "},
      {kEncoderWav, false, "[001][A] : 提取已被中止在 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoderType);
    drive = {};
    drive.stopAtChunk = 1;
    dialog.messages.clear();
    const std::string ext = FindEncoderType(c.encoderType)->extension;
    fs::create_directories(album);
    WriteTextFile(Target(1, ext), "mine");
    RipJobSettings s = Settings(c.encoderType);
    s.config.OverwriteExisting = 1;
    EXPECT_FALSE(Run(Tasks({1, 2}), s, c.encoderType == kEncoderWav ? Wav() : Raw(c.onTheFly)));
    EXPECT_EQ(ReadTextFile(Target(1, ext)), "mine");
    EXPECT_EQ(FilesBelow(out), std::vector<fs::path>{Target(1, ext)});
    EXPECT_EQ(FilesBelow(temp).size(), 1u);
    EXPECT_NE(log.find(c.abortedText), std::string::npos) << log;
    // One open shows that track 2 was not started after the stop.
    EXPECT_EQ(drive.opens, 1);
    // The user asked for the stop, so no message is shown for it.
    EXPECT_TRUE(dialog.messages.empty());
    fs::remove_all(out);
    fs::remove(StatusLogPath());
  }
}

TEST_F(RipJobTest, UncorrectedJitterIsLoggedWithItsRangeAndFailsTheRun) {
  drive.jitterAtChunk = 1;
  EXPECT_FALSE(Run(Tasks({2}), Settings(kEncoderWav), Wav()));
  // Track 2 starts at sector 60 and chunk 1 lies 26 sectors further, at 86. The second number is
  // 86 + 26 = 112, one past the last sector affected.
  EXPECT_NE(log.find("[002][J] : Jitter error (not corrected!) in sector range 86 to 112\n"), std::string::npos)
      << log;
  EXPECT_TRUE(fs::exists(Target(2, "wav")));  // the track is kept, the error reported
}

// A factory that returns null must end the run with a log line and a message. The drive is not
// opened, so the encoder has to be made before any reading starts.
TEST_F(RipJobTest, AnEncoderThatCannotBeMadeFailsTheRun) {
  EXPECT_FALSE(Run(Tasks({1, 2}), Settings(kEncoderMp3),
                   [](int, const EncoderEnvironment&) { return std::unique_ptr<CEncoder>(); }));
  EXPECT_TRUE(FilesBelow(out).empty());
  EXPECT_EQ(drive.opens, 0);
  EXPECT_NE(log.find("[001][A] : 无法载入编码器"), std::string::npos);
  EXPECT_FALSE(dialog.messages.empty());
}

TEST_F(RipJobTest, PlaylistsListTheRippedTracksAndTheDiscIsEjected) {
  RipJobSettings s = Settings(kEncoderMp3);
  s.config.M3UPlayList = 1;
  s.config.PLSPlayList = 1;
  s.config.EjectWhenFinished = 1;
  // Tracks 1, 3 and 4 leave a gap, which shows that the playlists follow the tracks ripped and not
  // a running count up to trackCount.
  ASSERT_TRUE(Run(Tasks({1, 3, 4}), s, Raw(true)));
  EXPECT_EQ(drive.ejects, 1);
  const std::string m3u = ReadTextFile(album / "playlist.m3u");
  EXPECT_EQ(m3u,
            "#EXTM3U\n#EXTINF:0,Artist - Title 1\n01-Title 1.mp3\n#EXTINF:0,Artist - Title 3\n03-Title 3.mp3\n"
            "#EXTINF:0,Artist - Title 4\n04-Title 4.mp3\n");
  EXPECT_NE(ReadTextFile(album / "playlist.pls").find("NumberOfEntries=3\n"), std::string::npos);

  // A failed run is not ejected.
  drive.failAtChunk = 0;
  s.config.OverwriteExisting = 1;
  EXPECT_FALSE(Run(Tasks({2}), s, Raw(true)));
  // Still 1 from the first run, as the count is not reset in between.
  EXPECT_EQ(drive.ejects, 1);
}

// Makes a checker that ignores its arguments and gives the same verdict at each call. An empty
// checker in a case means that there is no database at all.
AccurateRipChecker Database(AccurateRipCheck::Kind kind, std::string text) {
  return [kind, text](int, uint32_t, uint32_t, std::stop_token) { return AccurateRipCheck{kind, text}; };
}

// One way of proving or failing to prove a track. badRead gets the number of the read, counted
// from 1: read 1 is the copy that ends up in the target, and the later ones are test passes.
struct ProofCase {
  const char* what;
  bool testAndCopy;
  AccurateRipChecker database;
  std::function<bool(int)> badRead;
  int expectedReads;
  std::size_t expectedTests;
  bool expectedSuccess;
  std::string expectedStatus;
};

// Passes go on until two agree or the retries run out. With two retries the worst case is one
// copy, one test and two more tests: four reads and three test CRCs. If the two that agree are
// both tests, reading stops, but the copy in the target differs from them, so the track is
// suspicious and the run fails.
TEST_F(RipJobTest, TestAndCopyReadsUntilTwoPassesAgreeUnlessTheDatabaseConfirms) {
  const auto accurate = Database(AccurateRipCheck::kAccurate, "accurate (confidence 3 of 5, v2)");
  const ProofCase cases[] = {
      {"clean, no database: two reads", true, {}, {}, 2, 1, true, "proven by test and copy"},
      {"the database confirms the first read", true, accurate, {}, 1, 0, true, "proven by AccurateRip"},
      {"a bad test read, then agreement", true, {}, [](int r) { return r == 2; }, 3, 2, true,
       "proven by test and copy"},
      {"the copy is the odd one out", true, {}, [](int r) { return r == 1; }, 3, 2, false, "suspicious"},
      {"never two alike", true, {}, [](int) { return true; }, 4, 3, false, "suspicious"},
      {"not accurate, no second pass asked", false,
       Database(AccurateRipCheck::kNotAccurate, "not accurate (database: 1234ABCD)"), {}, 1, 0, false,
       "not accurate"},
      {"nothing to prove it", false, {}, {}, 1, 0, true, "ripped, not proven"},
  };
  for (const ProofCase& c : cases) {
    SCOPED_TRACE(c.what);
    drive.opens = 0;
    drive.badRead = c.badRead;
    dialog.checked.clear();
    RipJobSettings s = Settings(kEncoderWav);
    s.config.TestAndCopy = c.testAndCopy;
    s.config.TestAndCopyRetries = 2;
    s.accurateRip = c.database;
    EXPECT_EQ(Run(Tasks({2}), s, Wav()), c.expectedSuccess);
    EXPECT_EQ(drive.opens, c.expectedReads);
    ASSERT_EQ(dialog.checked.size(), 1u);
    const TrackRecord& r = dialog.checked[0];
    EXPECT_EQ(r.testCrcs.size(), c.expectedTests);
    EXPECT_EQ(StatusText(r).rfind(c.expectedStatus, 0), 0u) << StatusText(r);
    // The target holds the copy, whatever the passes after it read.
    EXPECT_EQ(r.copyCrc, TrackChecksums::Crc32(WavPcm(Target(2, "wav"))));
    // Overwriting is off, so a target left over would make the next case skip the track and read
    // nothing.
    fs::remove_all(out);
  }
}

// With no template the playlists lie beside the tracks. A template is resolved below the output
// folder, with backslashes as folder separators.
TEST_F(RipJobTest, PlaylistsFollowTheTracksUnlessTheirTemplateIsSet) {
  const fs::path tracks = out / "Artist - Album";
  const struct {
    const char* plsTemplate;
    fs::path folder;
  } cases[] = {
      {"", tracks},
      {"%1\\%2\\playlist", out / "Artist" / "Album"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plsTemplate);
    RipJobSettings s = Settings(kEncoderMp3);
    s.config.M3UPlayList = 1;
    s.config.PlsFileFormatString = c.plsTemplate;
    std::vector<RipTask> tasks = Tasks({1, 2});
    for (RipTask& t : tasks) {
      // The tasks move to "Artist - Album" because the fixture's usual folder is the very one the
      // template leads to, and both cases would then look alike.
      t.outputFolder = tracks;
      t.targetPath = tracks / t.targetPath.filename();
    }
    ASSERT_TRUE(Run(tasks, s, Raw(true)));
    const std::string m3u = ReadTextFile(c.folder / "playlist.m3u");
    // Checks only the end of the entry, so a path in front of the file name is accepted when the
    // playlist lies elsewhere.
    EXPECT_NE(m3u.find("01-Title 1.mp3\n"), std::string::npos) << m3u;
    fs::remove_all(out);
  }
}

// The same jitter fails the run when nothing proves the track; here the database match outweighs
// it.
TEST_F(RipJobTest, AnUncorrectedErrorInAProvenTrackDoesNotFailTheRun) {
  drive.jitterAtChunk = 1;
  RipJobSettings s = Settings(kEncoderWav);
  s.accurateRip = Database(AccurateRipCheck::kAccurate, "accurate (confidence 2 of 2, v1)");
  EXPECT_TRUE(Run(Tasks({2}), s, Wav()));
  ASSERT_EQ(dialog.checked.size(), 1u);
  // Here the range ends with the last sector affected, 86 + 26 - 1 = 111, while the status log
  // gives 112 for the same chunk.
  EXPECT_EQ(StatusText(dialog.checked[0]), "uncorrected error in sectors 86-111, track verified by AccurateRip");
}

TEST_F(RipJobTest, TheRipLogIsSealedAndListsEveryTask) {
  fs::create_directories(album);
  // Track 1 exists and overwriting is off, so the log has to list a task that was skipped as well
  // as one that was ripped.
  WriteTextFile(Target(1, "wav"), "mine");
  RipJobSettings s = Settings(kEncoderWav);
  s.logHeader.drive = "QUAVERLY VIRTUAL";
  s.logHeader.freedbId = kDiscId;
  ASSERT_TRUE(Run(Tasks({1, 2}), s, Wav()));
  const fs::path path = album / "Artist - Album.log";
  EXPECT_EQ(dialog.ripLog, path);
  EXPECT_EQ(CheckSealedFile(path), SealCheck::kIntact);
  const std::string text = ReadTextFile(path);
  // The last text names the unproven tracks. Both the kept file and the unchecked copy belong
  // there, although the run succeeded.
  for (const char* line : {"Drive: QUAVERLY VIRTUAL\n", "freedb disc id: 1234abcd\n", "Track 1\n",
                           "  Status: not ripped (kept the existing file)\n", "Track 2\n", "  Status: ripped, not proven\n",
                           "未证实的音轨: 1, 2\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  char copy[40];
  std::snprintf(copy, sizeof copy, "  Copy CRC32: %08X\n", TrackChecksums::Crc32(TrackPcm(2)));
  EXPECT_NE(text.find(copy), std::string::npos) << text;

  // A rip that writes no track leaves the earlier log alone.
  ASSERT_TRUE(Run(Tasks({1, 2}), s, Wav()));
  // Both targets exist by now, so nothing is ripped. Writing the log again would lose the record
  // of how track 2 was made.
  EXPECT_EQ(ReadTextFile(path), text);
}

}  // namespace
}  // namespace quaverly::rip
