/*
 * Makes an MP3, a WMA and an Ogg file with known tags, runs the info command on them and compares
 * what it prints with ffprobe's reading and with the tags put in. The text output is parsed into
 * one map per file, while the JSON output is turned back into text by a Python script and compared
 * whole. The remaining test covers junk files, missing files and wrong usage. The fixture's one
 * folder holds the songs as well as the program's settings and data.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "TagTestFiles.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace quaverly {
namespace {

using Block = std::map<std::string, std::string>;

test::ProcessResult Cli(const test::TempDir& home, std::vector<std::string> args) {
  args.insert(args.begin(), {"env", "XDG_CONFIG_HOME=" + (home / "config"), "XDG_DATA_HOME=" + (home / "data"),
                             (test::ProgramDir() / "quaverly-cli").string(), "info"});
  return test::RunProgram(args);
}

// "key: value" lines, one block per file, keyed by the "file" line.
std::map<std::string, Block> ParseText(const std::string& out) {
  std::map<std::string, Block> files;
  Block block;
  // The added newline gives the last block the blank line that closes it; without it that block
  // would never be stored.
  std::istringstream lines(out + "\n");
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) {
      // A further blank line finds the block already cleared, so it adds no entry under an empty
      // name.
      if (!block.empty()) files[block["file"]] = block;
      block.clear();
      continue;
    }
    // Only the first colon and space split the line, so a value may contain them too. A line
    // without them becomes a key with an empty value.
    const std::size_t colon = line.find(": ");
    block[line.substr(0, colon)] = colon == std::string::npos ? "" : line.substr(colon + 2);
  }
  return files;
}

std::string SecondsText(const std::string& seconds) {
  // Rounding down comes first, so lround only changes the type: 62.9 becomes 62 and not 63.
  const long s = std::lround(std::floor(std::stod(seconds)));
  char text[32];
  // Minutes wrap at the hour: 3725 s gives 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5, so
  // 01:02:05.
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

class InfoCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Songs of realistic length: the bit rate of a CBR MP3 with its Info
    // frame comes out of its byte count, which a very short file skews.
    ASSERT_TRUE(test::MakeLameMp3(dir_ / "lame.mp3", 30.5, kMade[0]));
    ASSERT_TRUE(test::MakeFfmpegWmaWith(dir_ / "ff.wma", 62.5, kMade[1]));
    ASSERT_TRUE(test::MakeOggencOgg(dir_ / "enc.ogg", 2.5, kMade[2]));
  }
  // The order must match kMade, because the tests pair the two by index.
  std::vector<std::string> Files() const { return {dir_ / "lame.mp3", dir_ / "ff.wma", dir_ / "enc.ogg"}; }

  // An empty field is expected to be shown as an empty value; the year of the WMA and the year,
  // track and genre of the Ogg file test that.
  static inline const test::ToolTags kMade[] = {
      {"Lame Title", "Lame Artist", "Lame Album", "2021", "7", "Rock", "Lame remark"},
      {"Ff Title", "Ff Artist", "Ff Album", "", "5", "Jazz", "Ff remark"},  // ffmpeg's year is not "WM/Year"
      {"Ogg Title", "Ogg Artist", "Ogg Album 专辑", "", "", "", "Ogg remark"},
  };
  test::TempDir dir_;
};

TEST_F(InfoCommandTest, ShowsWhatAnIndependentReaderShows) {
  const test::ProcessResult r = Cli(dir_, Files());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto files = ParseText(r.out);
  ASSERT_EQ(files.size(), 3u) << r.out;
  for (std::size_t i = 0; i < Files().size(); ++i) {
    const std::string path = Files()[i];
    SCOPED_TRACE(path);
    const Block& shown = files.at(path);
    // The type is compared with the last three characters of the path, which works because each
    // extension here has three letters.
    EXPECT_EQ(shown.at("type"), path.substr(path.size() - 3));
    EXPECT_EQ(shown.at("duration"), SecondsText(test::ProbeValue(path, "format=duration")));
    // ffprobe gives bits per second; the integer division drops any part below 1000, as the shown
    // value must.
    EXPECT_EQ(std::stol(shown.at("bitrate")), std::stol(test::ProbeValue(path, "stream=bit_rate")) / 1000);
    EXPECT_EQ(shown.at("channels"), test::ProbeValue(path, "stream=channels"));
    EXPECT_EQ(shown.at("samplerate"), test::ProbeValue(path, "stream=sample_rate"));
    EXPECT_EQ(shown.at("bits"), "16");
    EXPECT_EQ(shown.at("protected"), "no");
    const test::ToolTags& made = kMade[i];
    const std::pair<const char*, std::string> texts[] = {
        {"title", made.title}, {"author", made.artist}, {"album", made.album}, {"year", made.year},
        {"track", made.track}, {"genre", made.genre},   {"description", made.comment}};
    for (const auto& [key, text] : texts) EXPECT_EQ(shown.at(key), text) << key;
    // ffprobe agrees wherever it shows the tag (it skips lame's comment frame).
    const auto probed = test::ProbeTags(path);
    // The command's author and description are ffprobe's artist and comment, hence the pairs. The
    // year is left out here and checked only against kMade.
    for (const auto& [key, probeKey] : {std::pair{"title", "title"}, {"author", "artist"}, {"album", "album"},
                                        {"genre", "genre"}, {"track", "track"}, {"description", "comment"}}) {
      if (probed.count(probeKey)) {
        EXPECT_EQ(shown.at(key), probed.at(probeKey)) << key;
      }
    }
  }
  // A fixed value backs up the probed one: 62.5 s must be cut to 62, in case SecondsText and the
  // program shared a mistake.
  EXPECT_EQ(files.at(dir_ / "ff.wma").at("duration"), "00:01:02");
}

TEST_F(InfoCommandTest, JsonHasTheSameValues) {
  std::vector<std::string> args = Files();
  args.insert(args.begin(), "--json");
  const test::ProcessResult json = Cli(dir_, args);
  ASSERT_EQ(json.exitCode, 0) << json.err;
  // The output goes through a file because the script takes a path as its argument.
  test::WriteTextFile(dir_ / "out.json", json.out);
  // Every line must be a JSON object; printed back in the text layout it
  // matches the text output exactly.
  const test::ProcessResult back = test::RunProgram(
      {"python3", "-c",
       "import json,sys\n"
       "keys=['file','type','duration','bitrate','channels','samplerate','bits','protected','title','author',"
       "'album','track','year','genre','description','album_artist','disc','composer','cover']\n"
       "out=[]\n"
       "for line in open(sys.argv[1], encoding='utf-8'):\n"
       "  o=json.loads(line)\n"
       "  assert sorted(o)==sorted(keys), o\n"
       "  assert all(isinstance(o[k], int) for k in ['bitrate','channels','samplerate','bits'])\n"
       "  o['protected']='yes' if o['protected'] is True else 'no'\n"
       "  out.append(''.join('%s: %s\\n' % (k, o[k]) for k in keys))\n"
       "sys.stdout.write('\\n'.join(out))\n",
       dir_ / "out.json"});
  ASSERT_EQ(back.exitCode, 0) << back.err;
  // The script writes the keys in the text layout's order with a blank line between files, so this
  // comparison also covers field order and separators.
  EXPECT_EQ(back.out, Cli(dir_, Files()).out);
}

TEST_F(InfoCommandTest, UnreadableFilesShowZerosAndMissingOnesFail) {
  test::WriteTextFile(dir_ / "junk.mp3", "no frames here");
  // The quote in the name must come out escaped, or the JSON line would break.
  test::WriteTextFile(dir_ / "quote\".ogg", "nor here");
  // Files that exist but hold no audio are not errors: status 0, with zeros and empty texts. The
  // type still comes out as the extension says.
  const test::ProcessResult r = Cli(dir_, {"--json", dir_ / "junk.mp3", dir_ / "quote\".ogg"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\"type\": \"mp3\", \"duration\": \"\", \"bitrate\": 0, \"channels\": 0, \"samplerate\": 0, "
                       "\"bits\": 0, \"protected\": false, \"title\": \"\""),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("quote\\\".ogg\", \"type\": \"ogg\", \"duration\": \"\", \"bitrate\": 0"), std::string::npos)
      << r.out;

  // The missing file comes first, so showing the second one proves that the run goes on after the
  // failure.
  const test::ProcessResult missing = Cli(dir_, {dir_ / "gone.wma", dir_ / "junk.mp3"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("no such file: " + (dir_ / "gone.wma")), std::string::npos) << missing.err;
  EXPECT_NE(missing.out.find("type: mp3"), std::string::npos) << "the other files are still shown";

  // No file at all and an unknown option are both usage errors, kept apart from status 1 for a
  // missing file.
  EXPECT_EQ(Cli(dir_, {}).exitCode, 2);
  EXPECT_EQ(Cli(dir_, {"--xml", dir_ / "junk.mp3"}).exitCode, 2);
}

}  // namespace
}  // namespace quaverly
