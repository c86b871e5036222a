/*
 * Rips a virtual disc against a scripted local server and checks which release is used and what
 * ends up in the files' tags. Set-up makes the disc and asks the program for its MusicBrainz id,
 * which the tests then put into the server's answer so that the lookup matches. Settings are
 * rewritten between runs, while the data folder stays, and that is what lets a later rip work
 * without a server. mutagen reads the tags back as text for comparison.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "ScriptedHttpServer.h"
#include "musicbrainz/AnswerJson.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace quaverly::test {
namespace {

namespace fs = std::filesystem;
namespace mb = musicbrainz::test;
using net::test::ServerConnection;

// The start of a JPEG file and a few bytes: all the cover a rip needs.
const std::string kJpeg = std::string("\xff\xd8\xff\xe0\x00\x10JFIF\x00", 11) + std::string(200, '\x5a');

// The bytes are taken as unsigned; a negative char would be widened and print as ffffff.. instead
// of two digits. This must give the same lower-case form as Python's hex().
std::string Hex(const std::string& bytes) {
  std::string hex;
  for (const unsigned char c : bytes) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", c);
    hex += two;
  }
  return hex;
}

// Rips of a small virtual disc whose album comes from a MusicBrainz server
// and a cover archive the test runs on one loopback port.
class RipAlbumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixed seed and track lengths are there to give the same disc on each run; three tracks
    // match the three-track medium in the answers below.
    const auto made = RunProgram({(ProgramDir() / "quaverly-mkdisc").string(), "--out", dir_ / "disc.cue",
                                  "--tracks", "300,200,250", "--seed", "3"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    fs::create_directories(dir_.path() / "temp");
    // The program needs the drive's image in its settings before it can read the disc id, so this
    // must come before the call below.
    Configure("", "Order=1\n");
    const auto info = Cli({"cd", "info"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    const std::string key = "musicbrainz disc id: ";
    const auto at = info.out.find(key);
    ASSERT_NE(at, std::string::npos) << info.out;
    // A MusicBrainz disc id is a 20-byte SHA-1 in a Base64 form, which is 28 characters.
    discId_ = info.out.substr(at + key.size(), 28);
  }
  // Replaces the whole settings file. `general` lands at the end of the General section and
  // `musicBrainz` after its own header, so `general` must end with a newline or that header would
  // be joined to its last line.
  void Configure(const std::string& general, const std::string& musicBrainz) {
    fs::create_directories(dir_.path() / "config/Ondrel/Brondel");
    WriteTextFile(dir_.path() / "config/Ondrel/Brondel/Brondel.ini",
                  "[VirtualDrive]\nImage=" + dir_ / "disc.cue" + "\n[General]\nTempDir=" + dir_ / "temp" +
                      "\nCDDDEmailAddress=me@example.org\nCDBBTimeOut=5\n" + general + "[MusicBrainz]\n" +
                      musicBrainz);
  }
  // Looked up automatically, from `server` only.
  void ConfigureServer(const net::test::ScriptedHttpServer& server) {
    // One server plays both roles; the handlers tell a lookup from a cover request by its path.
    Configure("CDBBAutoConnect=1\n", "Order=2\nServer=" + server.Url("") + "\nCoverArtServer=" + server.Url("") + "\n");
  }
  ProcessResult Cli(std::vector<std::string> args) const {
    // The data folder is the same for every call of a test, so what one rip stores is there for
    // the next.
    std::vector<std::string> argv = {"env", "XDG_CONFIG_HOME=" + dir_ / "config", "XDG_DATA_HOME=" + dir_ / "data",
                                     (ProgramDir() / "quaverly-cli").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv);
  }
  ProcessResult Rip(std::vector<std::string> args) const {
    args.insert(args.begin(), {"rip", "--out", dir_ / "out"});
    return Cli(args);
  }
  fs::path Ripped(int n, const std::string& extension) const {
    // Track 3 is looked for as "03-"; the extension then separates the MP3 from the FLAC of the
    // same track.
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "%02d-", n);
    // Iterating a folder that does not exist would throw; without one, or without a match, the
    // result is an empty path.
    if (fs::exists(dir_.path() / "out"))
      for (const auto& e : fs::recursive_directory_iterator(dir_.path() / "out"))
        if (e.path().filename().string().rfind(prefix, 0) == 0 && e.path().extension() == "." + extension)
          return e.path();
    return {};
  }
  // The album tags of a ripped file as mutagen reads them, one "name=value" a line.
  static ProcessResult AlbumTags(const fs::path& file) {
    // The two kinds name their fields differently, so each has its own branch. The TXXX frames are
    // sorted by description to give the output a fixed order, and a missing field raises an error
    // that shows as a failed exit status.
    return RunProgram({"/usr/bin/python3", "-c",
                       "import sys, mutagen\n"
                       "f = mutagen.File(sys.argv[1])\n"
                       "t = f.tags\n"
                       "if sys.argv[1].endswith('.mp3'):\n"
                       "    print('artist=' + str(t['TPE1']))\n"
                       "    print('albumartist=' + str(t['TPE2']))\n"
                       "    print('disc=' + str(t['TPOS']))\n"
                       "    for x in sorted(t.getall('TXXX'), key=lambda x: x.desc): print(x.desc + '=' + str(x))\n"
                       "    print('recording=' + t.getall('UFID')[0].owner + ' ' + t.getall('UFID')[0].data.decode())\n"
                       "    print('cover=' + t.getall('APIC')[0].data.hex())\n"
                       "else:\n"
                       "    for k in ['artist', 'albumartist', 'discnumber', 'disctotal', 'musicbrainz_albumid',\n"
                       "              'musicbrainz_releasegroupid', 'musicbrainz_artistid', 'musicbrainz_discid',\n"
                       "              'musicbrainz_releasetrackid', 'musicbrainz_trackid']:\n"
                       "        print(k + '=' + t[k][0])\n"
                       "    print('cover=' + f.pictures[0].data.hex())\n",
                       file.string()});
  }
  std::string discId_;
  TempDir dir_;
};

TEST_F(RipAlbumTest, TagsCarryTheReleasesCreditsIdsAndCoverAlsoOffline) {
  // Disc 2 of 2; the tracks credited to "Solo", the album to "Ann feat. Bo".
  const std::string answer = mb::DiscAnswer(mb::ReleaseJson(
      mb::kRelease, "1998-05-01", mb::Medium(1, 4, "otherDiscId000000000000000-", 0) + "," +
                                      mb::Medium(2, 3, discId_, 10)));
  net::test::ScriptedHttpServer server([&](const std::string& target, ServerConnection& c) {
    // Only the id read from the disc in SetUp gets an answer; a wrongly computed one would run
    // into the 404 below.
    if (target.rfind("/ws/2/discid/" + discId_ + "?", 0) == 0) return net::test::Answer(c, "200 OK", answer);
    // The cover is reached through a redirect, so the client has to follow it to get the picture.
    if (target == "/release/" + std::string(mb::kRelease) + "/front-500")
      return net::test::Answer(c, "307 Temporary Redirect", "", "Location: /images/front.jpg\r\n");
    if (target == "/images/front.jpg") return net::test::Answer(c, "200 OK", kJpeg);
    net::test::Answer(c, "404 Not Found", "{}");
  });
  ConfigureServer(server);
  // Both formats go into the same output folder, and Ripped tells them apart by extension.
  for (const char* format : {"mp3", "flac"}) {
    const auto r = Rip({"--to", format, "--tracks", "1,3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  EXPECT_NE(server.Requests().front().Header("User-Agent").find("Quaverly/"), std::string::npos);

  // Track 3 of the medium built with base 10 is expected under Id(13) and its recording under
  // Id(113). The lines follow the alphabetical order in which AlbumTags prints them.
  const std::string ids = "MusicBrainz Album Id=" + std::string(mb::kRelease) + "\nMusicBrainz Artist Id=" +
                          mb::kArtistA + "\nMusicBrainz Disc Id=" + discId_ + "\nMusicBrainz Release Group Id=" +
                          mb::kGroup + "\nMusicBrainz Release Track Id=" + mb::Id(13) + "\n";
  const std::string mp3 = "artist=Solo\nalbumartist=Ann feat. Bo\ndisc=2/2\n" + ids +
                          "recording=http://musicbrainz.org " + mb::Id(113) + "\ncover=" + Hex(kJpeg) + "\n";
  const auto mp3Tags = AlbumTags(Ripped(3, "mp3"));
  ASSERT_EQ(mp3Tags.exitCode, 0) << mp3Tags.err;
  EXPECT_EQ(mp3Tags.out, mp3);
  const auto flacTags = AlbumTags(Ripped(3, "flac"));
  ASSERT_EQ(flacTags.exitCode, 0) << flacTags.err;
  // The same facts as in the MP3, but the disc position 2/2 is split over two fields and the
  // recording id has a plain field of its own.
  EXPECT_EQ(flacTags.out, "artist=Solo\nalbumartist=Ann feat. Bo\ndiscnumber=2\ndisctotal=2\nmusicbrainz_albumid=" +
                              std::string(mb::kRelease) + "\nmusicbrainz_releasegroupid=" + mb::kGroup +
                              "\nmusicbrainz_artistid=" + mb::kArtistA + "\nmusicbrainz_discid=" + discId_ +
                              "\nmusicbrainz_releasetrackid=" + mb::Id(13) + "\nmusicbrainz_trackid=" + mb::Id(113) +
                              "\ncover=" + Hex(kJpeg) + "\n");
  // The picture is also stored beside the tracks, byte for byte as served.
  EXPECT_EQ(ReadTextFile(Ripped(1, "mp3").parent_path() / "cover.jpg"), kJpeg);

  // No server now: the kept answer, the chosen release and the kept cover.
  Configure("", "Order=2\nServer=http://127.0.0.1:1\nCoverArtServer=http://127.0.0.1:1\n");
  // Without this, Ripped could find the file of the first rip and the check would pass on old
  // tags.
  fs::remove_all(dir_.path() / "out");
  const auto offline = Rip({"--to", "mp3", "--tracks", "3"});
  ASSERT_EQ(offline.exitCode, 0) << offline.err;
  const auto offlineTags = AlbumTags(Ripped(3, "mp3"));
  ASSERT_EQ(offlineTags.exitCode, 0) << offlineTags.err;
  // The same expected text as online: ids, credits and cover may not depend on the server being
  // there.
  EXPECT_EQ(offlineTags.out, mp3);
}

TEST_F(RipAlbumTest, SeveralReleasesAreListedWithoutATerminalOrChosenByNumber) {
  const std::string answer = mb::DiscAnswer(mb::ReleaseJson(mb::Id(1), "2005", mb::Medium(1, 3, discId_, 0), "Newer") +
                                            "," + mb::ReleaseJson(mb::Id(2), "1990", mb::Medium(1, 3, discId_, 10), "Older"));
  net::test::ScriptedHttpServer server([&](const std::string& target, ServerConnection& c) {
    if (target.rfind("/ws/2/discid/", 0) == 0) return net::test::Answer(c, "200 OK", answer);
    net::test::Answer(c, "404 Not Found", "{}");
  });
  ConfigureServer(server);
  // The program runs without a terminal to ask on, so two matching releases must end in a numbered
  // list on stderr, status 1 and no output folder.
  const auto unchosen = Rip({"--to", "wav"});
  EXPECT_EQ(unchosen.exitCode, 1);
  EXPECT_NE(unchosen.err.find("choose one with --release N or a release id:\n  1) Newer /"), std::string::npos)
      << unchosen.err;
  EXPECT_FALSE(fs::exists(dir_.path() / "out"));

  // The number counts from 1 in the order listed, so 2 picks Older.
  const auto chosen = Rip({"--dry-run", "--to", "wav", "--release", "2"});
  ASSERT_EQ(chosen.exitCode, 0) << chosen.err;
  EXPECT_NE(chosen.out.find("Older"), std::string::npos) << chosen.out;
  // With two releases, 3 is out of range and must fail instead of falling back to one of them.
  EXPECT_EQ(Rip({"--dry-run", "--release", "3"}).exitCode, 1);
}

}  // namespace
}  // namespace quaverly::test
