/*
 * Runs the built quaverly-cli as a child process on a virtual disc and checks its exit status, its
 * output, the ripped files and the logs. The base fixture has a seeded disc image made, writes a
 * settings file that points at it, and compares ripped audio with bytes cut straight from that
 * image. Settings are rewritten before a run whenever a test needs a fault or an option, and one
 * temporary folder holds image, settings, output and logs. A derived fixture adds a local HTTP
 * server whose answer is computed from the same image, so checksum lookups have a known right
 * result. Checks that decode audio or read tags lean on sox, ffmpeg and Python's mutagen.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "ScriptedHttpServer.h"
#include "accuraterip/AccurateRip.h"
#include "common/Text.h"
#include "rip/TrackChecksums.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace quaverly::test {
namespace {

namespace fs = std::filesystem;
// Bytes in one CD audio sector: 588 stereo frames of 4 bytes each.
constexpr std::size_t kSector = 2352;
// Tracks start at sectors 0, 300, 500, 750 and 900 and the disc ends at 1100. Fault settings and
// expected log lines below use these disc sectors, so changing a length here breaks tests such as
// the one with ErrorSectors=320-321, which must fall in track 2.
const std::vector<int> kTrackSectors = {300, 200, 250, 150, 200};

// Splits with getline, so the newlines are dropped, a final newline adds no empty last line, and
// empty text gives an empty list.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Searching backwards from position 0 can match only at the start of a line, so the same text
// further along a line is not counted.
std::size_t CountLines(const std::string& text, const std::string& prefix) {
  const auto lines = Lines(text);
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// The rip command on a virtual drive, with its settings in a folder of the test.
class RipCommandTest : public ::testing::Test {
 protected:
  // Ends with plain settings, so a test without faults or options of its own can call Rip at once.
  // ASSERT_EQ stops here if the image could not be made, before anything depends on it.
  void SetUp() override {
    std::string tracks;
    // Joins the lengths as "300,200,250,150,200"; the comma is left out only while the string is
    // still empty.
    for (const int n : kTrackSectors) tracks += (tracks.empty() ? "" : ",") + std::to_string(n);
    const auto made = RunProgram({(ProgramDir() / "quaverly-mkdisc").string(), "--out", dir_ / "disc.cue", "--tracks",
                                  tracks, "--seed", "7"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    fs::create_directories(temp_);
    Configure("");
  }
  // `extra` is added to the settings file: [VirtualDrive] faults first, then sections.
  // AccurateRip is asked only when a test serves it.
  void Configure(const std::string& faults, const std::string& general = "", const std::string& more = "",
                 const std::string& accurateRip = "Lookup=0\n") {
    // Every call replaces the whole settings file, so nothing set by an earlier call in the same
    // test carries over unless it is passed again.
    fs::create_directories(dir_.path() / "Ondrel/Brondel");
    // The order of the pieces decides which section a line falls into: `faults` follows Image
    // inside [VirtualDrive], `general` follows TempDir inside [General], and `more` has to open
    // with its own section header. Each piece must end in a newline, or it would run into the next
    // one.
    WriteTextFile(dir_.path() / "Ondrel/Brondel/Brondel.ini",
                  "[VirtualDrive]\nImage=" + dir_ / "disc.cue" + "\n" + faults + "[AccurateRip]\n" + accurateRip +
                      "[General]\nTempDir=" + temp_.string() + "\n" + general + more);
  }
  // Going through env points the program's settings and data at the test folder instead of the
  // user's own. The program path sits at index 3, after "env" and two assignments, and the
  // missing-encoder test overwrites that element, so the order here must hold.
  std::vector<std::string> Command(std::vector<std::string> args) const {
    std::vector<std::string> argv = {"env", "XDG_CONFIG_HOME=" + dir_.path().string(),
                                     "XDG_DATA_HOME=" + (dir_.path() / "data").string(),
                                     (ProgramDir() / "quaverly-cli").string(), "rip", "--out", out_.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  ProcessResult Rip(std::vector<std::string> args) const { return RunProgram(Command(std::move(args))); }

  // Track n's bytes cut from the BIN file.
  std::string TrackBytes(int n) const {
    std::ifstream in(dir_.path() / "disc.bin", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string bin((std::istreambuf_iterator<char>(in)), {});
    std::size_t first = 0;
    // Adds up the lengths of the tracks before n, which counts from 1. For n = 2 the sum is 300,
    // so the cut starts at byte 300 * 2352 = 705600 and takes 200 * 2352 = 470400 bytes.
    for (int i = 1; i < n; ++i) first += static_cast<std::size_t>(kTrackSectors[static_cast<std::size_t>(i - 1)]);
    return bin.substr(first * kSector, static_cast<std::size_t>(kTrackSectors[static_cast<std::size_t>(n - 1)]) * kSector);
  }
  // The ripped file of track n (the template puts every track in one album folder).
  fs::path Ripped(int n, const std::string& extension) const {
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "%02d-", n);
    // The iterator throws if the output folder does not exist, so this belongs after a rip that
    // created it. With no matching file the result is an empty path, which callers test before
    // using it.
    for (const auto& e : fs::recursive_directory_iterator(out_))
      if (e.path().filename().string().rfind(prefix, 0) == 0 && e.path().extension() == "." + extension)
        return e.path();
    return {};
  }
  // A missing folder counts as empty, so tests of failed rips can use this even if no output
  // folder was made. Sorting makes whole lists comparable, as directory order is unspecified.
  std::vector<fs::path> Files(const fs::path& folder) const {
    std::vector<fs::path> files;
    if (fs::exists(folder))
      for (const auto& e : fs::recursive_directory_iterator(folder))
        if (!e.is_directory()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
  }
  // Takes the first .txt file in name order, or gives an empty string if there is none. The tests
  // that also expect exactly one file under temp_ make sure that this is the only candidate.
  std::string StatusLog() const {
    for (const auto& f : Files(temp_))
      if (f.extension() == ".txt") return ReadTextFile(f);
    return {};
  }
  // Asks ffmpeg for 16-bit little-endian stereo at 44100 Hz, the layout TrackBytes returns, so
  // sizes and bytes compare directly. The exit status is not passed on: a decoder failure shows up
  // as missing output.
  static std::string DecodedPcm(const fs::path& file) {
    return RunProgram({"ffmpeg", "-v", "error", "-i", file.string(), "-f", "s16le", "-ac", "2", "-ar", "44100", "-"})
        .out;
  }

  // Must stay declared before out_ and temp_, whose initialisers read its path; members are
  // initialised in order of declaration.
  TempDir dir_;
  fs::path out_ = dir_.path() / "out";
  fs::path temp_ = dir_.path() / "tmp";
};

TEST_F(RipCommandTest, WavTargetsEqualTheImageAndTheLogKeepsOneSetPerTrack) {
  if (!HaveProgram("sox")) GTEST_SKIP() << "needs sox";
  const auto r = Rip({"--to", "wav"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    const fs::path wav = Ripped(n, "wav");
    ASSERT_FALSE(wav.empty());
    // Comparing inside EXPECT_TRUE keeps hundreds of kilobytes of binary audio out of the failure
    // message, which EXPECT_EQ would print.
    EXPECT_TRUE(RunProgram({"sox", wav.string(), "-t", "raw", "-"}).out == TrackBytes(n));
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "[%03d]", n);
    EXPECT_EQ(CountLines(StatusLog(), std::string(prefix) + "[I]"), 2u);  // start, checksums
    EXPECT_EQ(CountLines(StatusLog(), std::string(prefix) + "[C]"), 1u);
  }
  EXPECT_NE(r.out.find("[003][C] : "), std::string::npos);  // the log lines are echoed
  // The status log lies in a subfolder of TempDir that ends in the numeric user id.
  const fs::path log = temp_ / ("quaverly-" + std::to_string(::getuid()));
  EXPECT_NE(r.out.find("status log: " + log.string() + "/"), std::string::npos) << r.out;
  // Named by the default template: artist and album folders, "nn-title".
  EXPECT_EQ(Ripped(1, "wav").parent_path().parent_path().parent_path(), out_);

  // Track 2 again, overwriting: one set of lines for it.
  Configure("", "OverwriteExisting=1\n");
  ASSERT_EQ(Rip({"--to", "wav", "--tracks", "2"}).exitCode, 0);
  // Three lines are two [I] and one [C]. Had the second run simply appended its own, there would
  // be six; track 1's three stay because that track was not ripped again.
  EXPECT_EQ(CountLines(StatusLog(), "[002]"), 3u) << StatusLog();
  EXPECT_EQ(CountLines(StatusLog(), "[001]"), 3u);
  EXPECT_EQ(Files(temp_).size(), 1u);  // the log; no intermediate file
}

TEST_F(RipCommandTest, EncodedTargetsDecodeToTheTracksLengthWithTheirTags) {
  if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
  // Ogg on the fly, the others through WAV; ReplayGain on.
  Configure("", "ReplayGain=1\n", "[EncoderSetting_12]\nbOnTheFlyEncoding=1\n");
  // The slack for wma is 2048 stereo frames of 4 bytes, 8192 bytes in all; mp3 and ogg must decode
  // to exactly the track's length.
  const struct {
    const char* format;
    std::size_t slack;  // bytes the decoder may add or drop
  } cases[] = {{"mp3", 0}, {"ogg", 0}, {"wma", 2048 * 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const auto r = Rip({"--to", c.format, "--tracks", "1,3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const int n : {1, 3}) {
      const fs::path file = Ripped(n, c.format);
      ASSERT_FALSE(file.empty());
      const std::size_t expected = TrackBytes(n).size();
      const std::size_t decoded = DecodedPcm(file).size();
      // The sizes are unsigned, so the smaller is taken from the larger; a plain difference would
      // wrap to a huge number whenever the decoded side came out short.
      EXPECT_LE(std::max(decoded, expected) - std::min(decoded, expected), c.slack) << decoded << " vs " << expected;
    }
    // Tags from the disc's default album information, read by mutagen.
    const std::string format = c.format;
    // Each container names its tags differently: ID3 frames for mp3, Vorbis comments for ogg, ASF
    // attributes for wma. The expected text further down follows the order of these keys.
    const std::string keys = format == "mp3"   ? "'TALB', 'TPE1', 'TIT2', 'TRCK'"
                             : format == "ogg" ? "'album', 'artist', 'title', 'tracknumber', 'tracktotal'"
                                               : "'WM/AlbumTitle', 'Author', 'Title', 'WM/TrackNumber'";
    const auto tags = RunProgram({"/usr/bin/python3", "-c",
                                  "import sys, mutagen\n"
                                  "t = mutagen.File(sys.argv[1]).tags\n"
                                  "for k in [" + keys + "]:\n"
                                  "    v = t[k]\n"
                                  "    print(k + '=' + str(v[0] if isinstance(v, list) else v))\n",
                                  Ripped(3, c.format).string()});
    ASSERT_EQ(tags.exitCode, 0) << tags.err;
    // The total is 5 although only tracks 1 and 3 are ripped, because it counts the disc's tracks
    // and not the chosen ones. The wma case has no key for a total.
    const std::string expected =
        format == "mp3"   ? "TALB=无标题\nTPE1=无艺术家\nTIT2=音频轨道 03\nTRCK=3/5\n"
        : format == "ogg" ? "album=无标题\nartist=无艺术家\ntitle=音频轨道 03\ntracknumber=3\ntracktotal=5\n"
                          : "WM/AlbumTitle=无标题\nAuthor=无艺术家\nTitle=音频轨道 03\nWM/TrackNumber=3\n";
    EXPECT_EQ(tags.out, expected);
    // The two tracks' own gains and the album's, which they share.
    const std::string gainKey = format == "mp3" ? "TXXX:REPLAYGAIN_%s_GAIN"
                                : format == "ogg" ? "replaygain_%s_gain"
                                                  : "REPLAYGAIN_%s_GAIN";
    std::string gains[2];
    for (const int n : {1, 3}) {
      // The script fills %s in with TRACK and then ALBUM, in lower case when the key starts with a
      // small r, as the ogg key does. The output is therefore two lines, the track gain first and
      // the album gain second.
      const auto read = RunProgram({"/usr/bin/python3", "-c",
                                    "import sys, mutagen\nt = mutagen.File(sys.argv[1]).tags\n"
                                    "for part in ['TRACK', 'ALBUM']:\n"
                                    "    k = sys.argv[2].replace('%s', part if sys.argv[2][0] != 'r' else part.lower())\n"
                                    "    v = t[k]\n"
                                    "    print(str(v[0] if isinstance(v, list) else v))\n",
                                    Ripped(n, c.format).string(), gainKey});
      ASSERT_EQ(read.exitCode, 0) << read.err;
      const auto lines = Lines(read.out);
      ASSERT_EQ(lines.size(), 2u) << read.out;
      EXPECT_TRUE(lines[0].ends_with(" dB")) << lines[0];
      gains[n == 1 ? 0 : 1] = lines[1];
    }
    EXPECT_EQ(gains[0], gains[1]);
  }
  // Only the status log is left, so the WAV files in between are gone after all three formats.
  EXPECT_EQ(Files(temp_).size(), 1u);
}

TEST_F(RipCommandTest, FlacTargetsEqualTheImageAndOpusTargetsItsLengthWithTheirTags) {
  if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
  Configure("", "ReplayGain=1\n");
  for (const std::string format : {"flac", "opus"}) {
    SCOPED_TRACE(format);
    const auto r = Rip({"--to", format, "--tracks", "2,3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const int n : {2, 3}) {
      const fs::path file = Ripped(n, format);
      ASSERT_FALSE(file.empty());
      const std::string decoded = DecodedPcm(file);
      // FLAC is lossless, so the bytes must match. Opus changes the samples, yet the decoded
      // length still has to be exact: 470400 bytes for track 2.
      if (format == "flac")
        EXPECT_TRUE(decoded == TrackBytes(n));
      else
        EXPECT_EQ(decoded.size(), TrackBytes(n).size());
    }
    const auto tags = RunProgram({"/usr/bin/python3", "-c",
                                  "import sys, mutagen\n"
                                  "t = mutagen.File(sys.argv[1]).tags\n"
                                  "for k in ['album', 'artist', 'title', 'tracknumber', 'tracktotal']:\n"
                                  "    print(k + '=' + t[k][0])\n",
                                  Ripped(3, format).string()});
    ASSERT_EQ(tags.exitCode, 0) << tags.err;
    EXPECT_EQ(tags.out, "album=无标题\nartist=无艺术家\ntitle=音频轨道 03\ntracknumber=3\ntracktotal=5\n");
    // The tracks of one rip are one album.
    const std::string albumKey = format == "flac" ? "replaygain_album_gain" : "r128_album_gain";
    // Opus carries its gains in R128 tags, where FLAC uses the ReplayGain names.
    const std::string trackKey = format == "flac" ? "replaygain_track_gain" : "r128_track_gain";
    std::string albums[2], trackGains[2];
    for (const int n : {2, 3}) {
      const auto gains = RunProgram({"/usr/bin/python3", "-c",
                                     "import sys, mutagen\nt = mutagen.File(sys.argv[1]).tags\n"
                                     "print(t[sys.argv[2]][0]); print(t[sys.argv[3]][0])\n",
                                     Ripped(n, format).string(), albumKey, trackKey});
      ASSERT_EQ(gains.exitCode, 0) << gains.err;
      const auto lines = Lines(gains.out);
      ASSERT_EQ(lines.size(), 2u);
      // Tracks 2 and 3 map to slots 0 and 1.
      albums[n - 2] = lines[0];
      trackGains[n - 2] = lines[1];
    }
    EXPECT_EQ(albums[0], albums[1]);
    EXPECT_FALSE(trackGains[0].empty());
  }
  EXPECT_EQ(Files(temp_).size(), 1u);
}

// The two bad sectors lie 20 sectors into track 2. The count is only a lower bound, which leaves
// open how many ranges the program splits them into, but a single uncorrected error is enough for
// exit status 1.
TEST_F(RipCommandTest, UncorrectedErrorSectorsAreLoggedAndExitOne) {
  Configure("ErrorSectors=320-321\n");
  const auto r = Rip({"--to", "wav", "--mode", "jitter", "--tracks", "2"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_GE(CountLines(StatusLog(), "[002][J] : Jitter error (not corrected!) in sector range "), 1u) << StatusLog();
  EXPECT_NE(r.out.find("[002][J]"), std::string::npos);
}

TEST_F(RipCommandTest, AFailedExtractionLeavesNoFileAndExitsOne) {
  // The disc is pulled out in the middle of track 3 (sectors 500 to 749).
  Configure("NoMediumFrom=600\n");
  // Four rips share one status log, and each must again show exactly one failure line, so a run
  // has to replace the lines an earlier one left for track 3.
  for (const std::string mode : {"jitter", "secure"}) {
    SCOPED_TRACE(mode);
    for (const std::string format : {"mp3", "wav"}) {
      const auto r = Rip({"--to", format, "--mode", mode, "--tracks", "3,4"});
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_TRUE(Files(out_).empty());
      EXPECT_EQ(Files(temp_).size(), 1u);
      const std::string log = StatusLog();
      // The prefix stops after the first digit of the sector. Track 3 starts at 500 and the medium
      // vanishes at 600, so a failure in the 500s fits wherever the block being read began.
      EXPECT_EQ(CountLines(log, "[003][A] : 提取失败，在扇区 5"), 1u) << log;
      EXPECT_EQ(CountLines(log, "[003][C]"), 0u);
      EXPECT_EQ(CountLines(log, "[004]"), 0u);  // the job ended there
    }
  }
}

TEST_F(RipCommandTest, ExistingTargetsAreKeptOrOverwrittenAsSet) {
  ASSERT_EQ(Rip({"--to", "wav", "--tracks", "1"}).exitCode, 0);
  const fs::path first = Ripped(1, "wav");
  // The complete rip's sheet goes: a stopped rip must not write one.
  ASSERT_TRUE(fs::remove(first.parent_path() / "无艺术家 - 无标题.cue"));
  // Replaces the audio with a short marker, so both keeping and overwriting can be told from the
  // content alone.
  WriteTextFile(first, "mine");
  const auto kept = Rip({"--to", "wav", "--tracks", "1,2"});
  // Skipping a file that exists is no error: the rip goes on to track 2 and exits 0.
  EXPECT_EQ(kept.exitCode, 0) << kept.err;
  EXPECT_EQ(ReadTextFile(first), "mine");
  EXPECT_NE(kept.out.find("[001][I] : 目标文件已存在"), std::string::npos) << kept.out;
  EXPECT_FALSE(Ripped(2, "wav").empty());

  Configure("", "OverwriteExisting=1\n");
  ASSERT_EQ(Rip({"--to", "wav", "--tracks", "1"}).exitCode, 0);
  // A 44-byte WAV header plus 300 * 2352 bytes of audio makes 705644, so the marker has been
  // replaced by a whole track.
  EXPECT_EQ(fs::file_size(first), 44 + TrackBytes(1).size());
}

// Scaling to the peak needs the whole track read first, which encoding during the read does not
// allow. With both asked for, the factor line in the log shows that normalising was not dropped,
// and the last check that no intermediate file stays behind.
TEST_F(RipCommandTest, NormalizeWithOnTheFlyEncodingStillNormalises) {
  Configure("", "", "[EncoderSetting_00]\nbOnTheFlyEncoding=1\n");
  const auto r = Rip({"--to", "mp3", "--normalize", "--tracks", "1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(CountLines(StatusLog(), "[001][I] : Normalizing Track with Factor "), 1u) << StatusLog();
  EXPECT_EQ(Files(temp_).size(), 1u);
}

TEST_F(RipCommandTest, PlaylistsListTheRippedFilesInOrder) {
  Configure("", "M3UPlayList=1\nPLSPlayList=1\n");
  // The tracks are named out of order on purpose; the playlist must begin with 02 and end with 05,
  // following the disc and not the command line.
  ASSERT_EQ(Rip({"--to", "ogg", "--tracks", "4,2,5"}).exitCode, 0);
  const fs::path album = Ripped(2, "ogg").parent_path();
  const auto m3u = Lines(ReadTextFile(album / "playlist.m3u"));
  std::vector<std::string> files;
  for (const auto& line : m3u) {
    if (line.empty() || line[0] == '#') continue;
    // Entries are resolved against the album folder, so the playlist has to name its files
    // relative to itself.
    EXPECT_TRUE(fs::exists(album / line)) << line;
    files.push_back(line);
  }
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].substr(0, 3), "02-");
  EXPECT_EQ(files[2].substr(0, 3), "05-");
  EXPECT_NE(ReadTextFile(album / "playlist.pls").find("NumberOfEntries=3"), std::string::npos);
}

TEST_F(RipCommandTest, AnEncoderThatCannotBeLoadedExitsOne) {
  // A program folder without the codec modules.
  const fs::path bin = dir_.path() / "bin";
  fs::create_directories(bin);
  // Copies the program alone, so a lookup of codec modules beside it finds nothing. On-the-fly
  // encoding is switched on as well, and the failure must still leave no output file.
  fs::copy_file(ProgramDir() / "quaverly-cli", bin / "quaverly-cli");
  Configure("", "", "[EncoderSetting_00]\nbOnTheFlyEncoding=1\n");
  auto argv = Command({"--to", "mp3", "--tracks", "1"});
  argv[3] = (bin / "quaverly-cli").string();
  const auto r = RunProgram(argv);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Files(out_).empty());
  EXPECT_EQ(CountLines(StatusLog(), "[001][A] : "), 1u) << StatusLog();
}

// A name near the system's limit (250 bytes with its extension, Chinese
// characters included) rips to every kind of file: the temporary names
// beside it and in TempDir are cut short, the target keeps its name.
TEST_F(RipCommandTest, ANameNearTheLengthLimitRips) {
  std::string stem;
  for (int i = 0; i < 80; ++i) stem += "歌";  // 240 bytes
  // %7 becomes the two-digit track number. The name is 240 bytes of stem, 6 of "song01" and 4 of
  // extension, 250 in all.
  Configure("", "FileFormatString=" + stem + "song%7\n");
  for (const std::string format : {"wav", "mp3"}) {
    SCOPED_TRACE(format);
    const auto r = Rip({"--to", format, "--tracks", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const fs::path target = out_ / (stem + "song01." + format);
    ASSERT_EQ(target.filename().string().size(), 250u);
    // The disc's CUE sheet and the rip log come first in name order.
    EXPECT_EQ(Files(out_), (std::vector<fs::path>{out_ / "无艺术家 - 无标题.cue", out_ / "无艺术家 - 无标题.log", target}));
    // A floor of 17640 bytes for four seconds of audio rules out an empty or cut-off file while
    // leaving room for mp3 compression.
    EXPECT_GT(fs::file_size(target), 300 * kSector / 40);
    // Without this the wav would still be there in the mp3 round and the exact file list would not
    // match.
    fs::remove(target);
  }
}

TEST_F(RipCommandTest, InterruptStopsAndKeepsTheUsersFile) {
  ASSERT_EQ(Rip({"--to", "wav", "--tracks", "1"}).exitCode, 0);
  const fs::path first = Ripped(1, "wav");
  // The complete rip's sheet goes: a stopped rip must not write one.
  ASSERT_TRUE(fs::remove(first.parent_path() / "无艺术家 - 无标题.cue"));
  const fs::path ripLog = first.parent_path() / "无艺术家 - 无标题.log";
  WriteTextFile(first, "mine");
  Configure("SectorDelayUs=10000\n", "OverwriteExisting=1\n");  // three seconds for track 1
  for (const std::string format : {"wav", "mp3"}) {
    SCOPED_TRACE(format);
    // Ctrl+C once the rip has made its first file (the status log, the
    // user's file and the first rip's log are there before), however slowly
    // the program started.
    auto argv = Command({"--to", format, "--tracks", "1,2"});
    // The script starts the command in the background, polls up to 600 times at 0.05 s (about 30
    // s) until a fourth file appears, then sends SIGINT and passes on the command's status through
    // wait. The final "sh" fills $0, so "$@" is exactly the rip command. A shell without job
    // control starts background commands with SIGINT ignored, so the program has to install its
    // own handler for the signal to work.
    argv.insert(argv.begin(), {"sh", "-c",
                               "\"$@\" & pid=$!; i=0; while [ $i -lt 600 ] && "
                               "[ $(find \"$OUT\" \"$TMP\" -type f | wc -l) -le 3 ]; do sleep 0.05; i=$((i+1)); done; "
                               "kill -INT $pid; wait $pid",
                               "sh"});
    // Goes in front of the shell, so the script can read both folders from its environment without
    // quoting paths into its text.
    argv.insert(argv.begin(), {"env", "OUT=" + out_.string(), "TMP=" + temp_.string()});
    const auto r = RunProgram(argv);
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_EQ(ReadTextFile(first), "mine");
    // These two files and the status log are the three the polling loop allows for. If the wav
    // round left another one behind, the mp3 round would send its signal at once.
    EXPECT_EQ(Files(out_), (std::vector<fs::path>{first, ripLog}));  // a stopped rip writes no log
    EXPECT_EQ(Files(temp_).size(), 1u);
    EXPECT_EQ(CountLines(StatusLog(), "[001][A] : "), 1u) << StatusLog();
  }
}

// The exit status tells three cases apart: 0 for an intact log, 1 for one whose content no longer
// matches its checksum, and 2 when there is nothing to check.
ProcessResult LogCheck(const fs::path& log) {
  return RunProgram({(ProgramDir() / "quaverly-cli").string(), "log-check", log.string()});
}

TEST_F(RipCommandTest, TheRipLogBesideTheTracksChecksOutUntilAByteChanges) {
  ASSERT_EQ(Rip({"--to", "wav", "--tracks", "1,2"}).exitCode, 0);
  const fs::path log = Ripped(1, "wav").parent_path() / "无艺术家 - 无标题.log";
  const std::string text = ReadTextFile(log);
  EXPECT_NE(text.find("Mode: jitter correction (block reads)\nTest and copy: off\n"), std::string::npos) << text;
  // Track 2 starts at sector 300 and is 200 long; at 75 sectors a second that is 2 seconds and 50
  // sectors, written 0:02.50.
  EXPECT_NE(text.find("      2  audio      300     200  0:02.50\n"), std::string::npos) << text;  // the TOC
  EXPECT_NE(text.find("  File: 02-音频轨道 02.wav\n  Sectors: 300-499\n"), std::string::npos) << text;
  // Both TrackBytes temporaries live until the end of the full expression, so the pointer stays
  // valid while the sum is computed.
  EXPECT_NE(text.find(Format("  Copy CRC32: %08X\n", rip::TrackChecksums::Crc32(
                                                       {reinterpret_cast<const uint8_t*>(TrackBytes(2).data()),
                                                        TrackBytes(2).size()}))),
            std::string::npos)
      << text;
  const auto intact = LogCheck(log);
  EXPECT_EQ(intact.exitCode, 0) << intact.err;
  EXPECT_NE(intact.out.find(": intact"), std::string::npos);

  std::string changed = text;
  // "Sectors: " is 9 characters long, so this hits the 3 of track 2's "300" and turns it into 400.
  // The length of the log does not change, only its content.
  changed[changed.find("Sectors: 300") + 9] = '4';
  WriteTextFile(log, changed);
  EXPECT_EQ(LogCheck(log).exitCode, 1);
  // Cutting the log off before its SHA-256 line leaves nothing to compare with, which gives status
  // 2 and not the 1 of an altered log.
  WriteTextFile(log, text.substr(0, text.rfind("SHA-256: ")));
  EXPECT_EQ(LogCheck(log).exitCode, 2);
  EXPECT_EQ(LogCheck(dir_ / "no such.log").exitCode, 2);
  EXPECT_EQ(RunProgram({(ProgramDir() / "quaverly-cli").string(), "log-check"}).exitCode, 2);
}

TEST_F(RipCommandTest, TestAndCopyProvesACleanTrackAndCallsAFlakyOneSuspicious) {
  const auto clean = Rip({"--to", "wav", "--tracks", "2", "--test-and-copy"});
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
  EXPECT_NE(clean.out.find("track 2: proven by test and copy\n"), std::string::npos) << clean.out;
  EXPECT_NE(clean.out.find("所有音轨均准确抓取\n"), std::string::npos) << clean.out;

  // Jitter mode lets flakes through, differently on every read.
  Configure("FlakySectors=300-340\nSeed=11\n", "OverwriteExisting=1\n");
  // --retries 2 allows two more reads after the first test read disagrees with the copy.
  const auto flaky = Rip({"--to", "wav", "--tracks", "2", "--test-and-copy", "--retries", "2"});
  EXPECT_EQ(flaky.exitCode, 1);
  EXPECT_NE(flaky.out.find("track 2: suspicious (passes disagree: CRC32 "), std::string::npos) << flaky.out;
  EXPECT_NE(flaky.out.find("未证实的音轨: 2\n"), std::string::npos) << flaky.out;
  const std::string log = ReadTextFile(Ripped(2, "wav").parent_path() / "无艺术家 - 无标题.log");
  // The test sums stand on one line, separated by commas. Three sums make two commas, counted from
  // here to the end of the line; the assertion keeps a missing line from producing an iterator
  // outside the text.
  const std::size_t tests = log.find("  Test CRC32: ");
  ASSERT_NE(tests, std::string::npos) << log;
  // The copy and three further reads (the first test and two retries), no two alike.
  EXPECT_EQ(std::count(log.begin() + static_cast<std::ptrdiff_t>(tests), log.begin() + static_cast<std::ptrdiff_t>(log.find('\n', tests)), ','), 2);
  // A retry count that is not a number is a usage error, status 2, unlike the 1 of a rip that
  // ended with doubts.
  EXPECT_EQ(Rip({"--retries", "x"}).exitCode, 2);
}

// The engine skips a flaky sector at levels 2 and 3 (with this seed); the
// data is right all the same, and only a proof says so.
TEST_F(RipCommandTest, ASkipInSecureModeNamesItsSectorAndTheProofDecidesTheExitStatus) {
  for (const int level : {2, 3}) {
    SCOPED_TRACE(level);
    // Both rips in this round run with these settings, so the second meets the same flaky sectors
    // and overwrites the first one's file.
    Configure("FlakySectors=300-340\nSeed=84\n", "OverwriteExisting=1\n",
              "[CDROM_DEFAULTS]\nnRippingMode=1\nnParanoiaMode=" + std::to_string(level) + "\n");
    const auto plain = Rip({"--to", "wav", "--tracks", "2"});
    // The bytes turn out equal to the image, but nothing in a single pass shows that, so a skip
    // alone gives status 1.
    EXPECT_EQ(plain.exitCode, 1);
    EXPECT_NE(plain.out.find("[002][J] : Jitter error (not corrected!) in sector range 300 to 301\n"), std::string::npos)
        << plain.out;
    EXPECT_NE(plain.out.find("track 2: skip at sector 300, not proven\n"), std::string::npos) << plain.out;
    // Without sox the comparison counts as passed, and the rest of the test still runs.
    EXPECT_TRUE(!HaveProgram("sox") ||
                RunProgram({"sox", Ripped(2, "wav").string(), "-t", "raw", "-"}).out == TrackBytes(2));

    // The skip is still reported here; only the agreeing second read changes the verdict and
    // brings the status to 0.
    const auto proven = Rip({"--to", "wav", "--tracks", "2", "--test-and-copy"});
    EXPECT_EQ(proven.exitCode, 0) << proven.err;
    EXPECT_NE(proven.out.find("track 2: skip at sector 300, track verified by test and copy\n"), std::string::npos)
        << proven.out;
  }
}

// Writes the lowest byte first: Le(5, 4) gives 05 00 00 00. `bytes` must not exceed 4, since
// shifting a 32-bit value by 32 is undefined.
std::string Le(uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}

// A loopback AccurateRip server whose entry holds the image's v1 sums.
class RipAccurateRipTest : public RipCommandTest {
 protected:
  // The base version has to run first, because TrackBytes reads the image it makes.
  void SetUp() override {
    RipCommandTest::SetUp();
    std::vector<accuraterip::TrackStart> starts;
    int32_t lba = 0;
    for (const int n : kTrackSectors) {
      starts.push_back({lba, true});
      lba += n;
    }
    // After the loop lba is 1100, the end of the last track, which the disc ids need besides the
    // five starts.
    const accuraterip::DiscIds ids = accuraterip::ComputeDiscIds(starts, lba);
    path_ = "/ar/" + accuraterip::DatabasePath(ids);
    // Header of the database entry: the track count in one byte and three ids of 4 bytes, 13 in
    // all. Each track then adds 9 bytes, its confidence of 7, its v1 sum and a zero word, so the
    // answer is 58 bytes long.
    answer_ = Le(5, 1) + Le(ids.id1, 4) + Le(ids.id2, 4) + Le(ids.freedb, 4);
    for (int n = 1; n <= 5; ++n) {
      const std::string bytes = TrackBytes(n);
      // The length is given in stereo frames of 4 bytes. The flags mark the first and the last
      // track, as AccurateRip leaves samples at the outer edges of the disc out of its sums.
      rip::TrackChecksums sums(static_cast<int64_t>(bytes.size() / 4), n == 1, n == 5);
      sums.Update({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
      v1_.push_back(sums.accurateRipV1());
      answer_ += Le(7, 1) + Le(sums.accurateRipV1(), 4) + Le(0, 4);
    }
  }
  // Only the exact path for this disc gets the entry. Any other path gets a 404, which the program
  // reports as a disc not in the database.
  void Serve(const std::string& target, net::test::ServerConnection& c) {
    if (target == path_) return net::test::Answer(c, "200 OK", answer_);
    net::test::Answer(c, "404 Not Found", "");
  }
  // Passed to Configure as its last argument, this takes the place of the default "Lookup=0" and
  // so lets the lookup happen.
  std::string Server() { return "Server=" + server_.Url("/ar/") + "\n"; }

  std::string path_, answer_;
  std::vector<uint32_t> v1_;
  // Declared last so that it is destroyed first, while path_ and answer_, which its callback
  // reads, still exist.
  net::test::ScriptedHttpServer server_{
      [this](const std::string& target, net::test::ServerConnection& c) { Serve(target, c); }};
};

TEST_F(RipAccurateRipTest, EachTrackIsCheckedOnceTheDiscIsLookedUp) {
  Configure("", "", "", Server());
  const auto r = Rip({"--to", "wav", "--tracks", "1,2,5", "--test-and-copy"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // One request serves all three tracks: the answer covers the whole disc.
  EXPECT_EQ(server_.Requests().size(), 1u);
  for (const int n : {1, 2, 5}) {
    EXPECT_NE(r.out.find("AccurateRip: accurate (confidence 7 of 7, v1)\ntrack " + std::to_string(n) +
                         ": proven by AccurateRip\n"),
              std::string::npos)
        << r.out;
  }
  EXPECT_NE(r.out.find("所有音轨均准确抓取\n"), std::string::npos);
  // Confirmed by the database, no track was read a second time.
  const std::string log = ReadTextFile(Ripped(1, "wav").parent_path() / "无艺术家 - 无标题.log");
  EXPECT_NE(log.find("  Test CRC32: not read (proven by AccurateRip)\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("  Test CRC32: 0"), std::string::npos);
}

TEST_F(RipAccurateRipTest, AShiftedRipIsNotAccurateAndAnUnreachableDatabaseNeverFailsTheRip) {
  // The virtual drive returns samples shifted by 6, so the audio is read without errors but its
  // sum differs from the database. That mismatch gives status 1.
  Configure("ReadOffset=6\n", "", "", Server());
  const auto shifted = Rip({"--to", "wav", "--tracks", "2"});
  EXPECT_EQ(shifted.exitCode, 1);
  EXPECT_NE(shifted.out.find(Format("AccurateRip: not accurate (database: %08X", v1_[1])), std::string::npos)
      << shifted.out;

  // The same drive with its read offset saved (as cd offset --save does) rips the disc's track.
  Configure("ReadOffset=6\n", "OverwriteExisting=1\n", "[CDROM_DEFAULTS]\nnReadOffset=-6\n", Server());
  // The saved offset of -6 cancels the drive's 6, and the sum matches again.
  const auto corrected = Rip({"--to", "wav", "--tracks", "2"});
  EXPECT_EQ(corrected.exitCode, 0) << corrected.err;
  EXPECT_NE(corrected.out.find("AccurateRip: accurate (confidence 7 of 7, v1)\n"), std::string::npos) << corrected.out;
  EXPECT_TRUE(!HaveProgram("sox") ||
              RunProgram({"sox", Ripped(2, "wav").string(), "-t", "raw", "-"}).out == TrackBytes(2));

  // The server knows nothing under this path. A disc missing from the database is no evidence
  // against the rip, so the status stays 0.
  Configure("", "OverwriteExisting=1\n", "", "Server=" + server_.Url("/elsewhere/") + "\n");
  const auto absent = Rip({"--to", "wav", "--tracks", "2"});
  EXPECT_EQ(absent.exitCode, 0) << absent.err;
  EXPECT_NE(absent.out.find("AccurateRip: not in database\n"), std::string::npos) << absent.out;

  // Nothing is expected to listen on port 1 of the loopback, so the connection fails without
  // leaving the machine. This must read differently from a disc that was not found.
  Configure("", "OverwriteExisting=1\n", "", "Server=http://127.0.0.1:1/ar\n");
  const auto unreachable = Rip({"--to", "wav", "--tracks", "2"});
  EXPECT_EQ(unreachable.exitCode, 0) << unreachable.err;
  EXPECT_NE(unreachable.out.find("AccurateRip: could not be checked ("), std::string::npos) << unreachable.out;
}

TEST_F(RipAccurateRipTest, ADatabaseMatchProvesASkippedSector) {
  for (const int level : {2, 3}) {
    SCOPED_TRACE(level);
    // The same faults and seed as in the secure-mode test, but without --test-and-copy: here the
    // database match alone turns the skip into a verified track.
    Configure("FlakySectors=300-340\nSeed=84\n", "OverwriteExisting=1\n",
              "[CDROM_DEFAULTS]\nnRippingMode=1\nnParanoiaMode=" + std::to_string(level) + "\n", Server());
    const auto r = Rip({"--to", "wav", "--tracks", "2"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("track 2: skip at sector 300, track verified by AccurateRip\n"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace quaverly::test
