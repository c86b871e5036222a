/*
 * Runs the quaverly-cli program as a child process against a generated virtual disc and checks
 * exit status, standard output and standard error. Each test writes a settings file that points
 * the program at servers inside the test process, then runs one command after another. Settings
 * and data live in the fixture's temporary folder, so what one command stores the next one finds,
 * and the order of the commands within a test matters. Exit status 1 stands for a lookup or edit
 * that failed, 2 for arguments that could not be understood.
 */
#include <gtest/gtest.h>

#include "FakeCddbServer.h"
#include "ScriptedHttpServer.h"
#include "musicbrainz/AnswerJson.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace quaverly::cddb::test {
namespace {

namespace fs = std::filesystem;
using quaverly::test::ProcessResult;
using quaverly::test::ProgramDir;
using quaverly::test::RunProgram;
using quaverly::test::TempDir;
using quaverly::test::WriteTextFile;

class CdInfoCommandTest : public ::testing::Test {
 protected:
  // The three track lengths fix the disc's ids, so the MusicBrainz id written out in the tests
  // below holds only for these numbers.
  void SetUp() override {
    const auto made = RunProgram({(ProgramDir() / "quaverly-mkdisc").string(), "--out", dir_ / "disc.cue",
                                  "--tracks", "18002,9000,4500"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }
  // CDDB only unless `musicBrainz` says otherwise.
  void Configure(int port, const std::string& general = "", const std::string& musicBrainz = "Order=1\n") {
    fs::create_directories(dir_.path() / "config/Ondrel/Brondel");
    // Writes the whole file, so a second call in a test replaces the earlier settings. `general`
    // lands at the end of [General] and `musicBrainz` at the end of the file, so each must consist
    // of complete lines ending in a newline. Passing `musicBrainz` also drops the default Order=1,
    // which is how a test lets MusicBrainz take part.
    WriteTextFile(dir_.path() / "config/Ondrel/Brondel/Brondel.ini",
                  "[VirtualDrive]\nImage=" + dir_ / "disc.cue" +
                      "\n[General]\nCDDDEmailAddress=me@example.org\nCDBBTimeOut=5\n" + general +
                      "[CDDB Servers]\nNumSites=1\nActiveSite=0\nAddress0=127.0.0.1\nPort0=" +
                      std::to_string(port) + "\nPath0=-\nProtocol0=0\n[MusicBrainz]\n" + musicBrainz);
  }
  // The env program sets both folders for the child only, leaving the test process's own
  // environment alone. The arguments follow "cd info", so an empty list runs the plain offline
  // lookup.
  ProcessResult Cli(std::vector<std::string> args) {
    std::vector<std::string> argv = {"env", "XDG_CONFIG_HOME=" + dir_ / "config", "XDG_DATA_HOME=" + dir_ / "data",
                                     (ProgramDir() / "quaverly-cli").string(), "cd", "info"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv);
  }
  TempDir dir_;
};

TEST_F(CdInfoCommandTest, RemoteAlbumIsPrintedAndThenFoundOffline) {
  // The %s is filled in later with the id the program itself sent, so no CDDB id is written out
  // here. The MusicBrainz id appears although only CDDB is asked, because it comes from the disc's
  // track layout.
  const std::string album =
      "disc id: %s\nmusicbrainz disc id: OPTBn8trE.J.MvT8iPXmDa_yYuM-\nartist: 王菲\ntitle: 唱游\nyear: 1998\ngenre: Pop\ncategory: rock\n"
      "track 01: 红豆\ntrack 02: 约定\ntrack 03: 流年\n";
  std::string id;
  {
    FakeCddbServer server;
    server.queryAnswer = Lines({"200 rock %ID% 王菲 / 唱游"});
    server.entry = Lines({"DTITLE=王菲 / 唱游", "DYEAR=1998", "DGENRE=Pop", "TTITLE0=红豆", "TTITLE1=约定",
                          "TTITLE2=流年"});
    Configure(server.port());
    const auto r = Cli({"--remote"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_GE(server.Requests().size(), 3u);
    // The third request is the query. "cddb query " is 11 characters long, so the 8 characters
    // after it are the disc id; the size check above keeps the index valid.
    id = server.Requests()[2].command.substr(11, 8);
    std::string expected = album;
    expected.replace(expected.find("%s"), 2, id);
    EXPECT_EQ(r.out, expected);
    EXPECT_NE(r.err.find("200 rock " + id + " 王菲 / 唱游"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("... 发送查询"), std::string::npos) << r.err;
  }
  // The server is gone; the local store knows the disc now.
  const auto offline = Cli({});
  ASSERT_EQ(offline.exitCode, 0) << offline.err;
  EXPECT_NE(offline.out.find("title: 唱游\n"), std::string::npos) << offline.out;
  EXPECT_NE(offline.out.find("track 03: 流年\n"), std::string::npos);
  // The store's file is named after the first two digits of the id, twice: an id of 1501a403 would
  // be kept in rock/15TO15. The folder is the category the server answered with.
  EXPECT_TRUE(fs::exists(dir_.path() / "data/Ondrel/Brondel/LocalCDDB/rock" / (id.substr(0, 2) + "TO" + id.substr(0, 2))));

  const auto json = Cli({"--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_NE(json.out.find("\"artist\": \"王菲\", \"title\": \"唱游\""), std::string::npos) << json.out;
  // The entry gives no artist for the track, so JSON fills in the album's artist, while the plain
  // text above prints the title alone.
  EXPECT_NE(json.out.find("{\"track\": 3, \"title\": \"流年\", \"artist\": \"王菲\"}]}"), std::string::npos) << json.out;
}

// quaverly-cli rip names its targets from the same album information: with
// automatic lookup on, from the server; afterwards from the local store.
TEST_F(CdInfoCommandTest, RipTakesTheAlbumFromTheServerAndThenFromTheStore) {
  // Cli() always runs "cd info", so the rip gets its own command line with the same two folders;
  // sharing the data folder is what lets the second run find the album. Only track 3 is asked for,
  // so its title must show up in the planned target.
  const auto dryRun = [&] {
    return RunProgram({"env", "XDG_CONFIG_HOME=" + dir_ / "config", "XDG_DATA_HOME=" + dir_ / "data",
                       (ProgramDir() / "quaverly-cli").string(), "rip", "--dry-run", "--to", "wav", "--out",
                       dir_ / "out", "--tracks", "3"});
  };
  {
    FakeCddbServer server;
    server.queryAnswer = Lines({"200 rock %ID% 王菲 / 唱游"});
    server.entry = Lines({"DTITLE=王菲 / 唱游", "TTITLE0=红豆", "TTITLE1=约定", "TTITLE2=流年"});
    Configure(server.port(), "CDBBAutoConnect=1\n");
    const auto r = dryRun();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("流年"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("王菲"), std::string::npos) << r.out;
    EXPECT_FALSE(server.Requests().empty());
  }
  Configure(1);  // no server, no automatic lookup: the store answers
  const auto offline = dryRun();
  ASSERT_EQ(offline.exitCode, 0) << offline.err;
  EXPECT_NE(offline.out.find("流年"), std::string::npos) << offline.out;
}

TEST_F(CdInfoCommandTest, SeveralMatchesNeedAChoiceWithoutATerminal) {
  FakeCddbServer server;
  // A 210 answer is a list that ends with a line holding a single dot. Both ids differ from the
  // disc's own, so the read request below shows which match was taken.
  server.queryAnswer = Lines({"210 Found exact matches", "rock 11111111 First / One", "jazz 22222222 Second / Two", "."});
  server.entry = Lines({"DTITLE=Second / Two"});
  Configure(server.port());

  const auto unchosen = Cli({"--remote"});
  EXPECT_EQ(unchosen.exitCode, 1);
  EXPECT_NE(unchosen.err.find("choose one with --match N:\n  1) rock 11111111 First / One\n  2) jazz 22222222 Second / Two\n"),
            std::string::npos)
      << unchosen.err;
  EXPECT_EQ(unchosen.out, "");

  const auto chosen = Cli({"--remote", "--match", "2"});
  ASSERT_EQ(chosen.exitCode, 0) << chosen.err;
  // The entry is read with the category and id of the chosen line, counted from 1, so --match 2
  // means jazz 22222222.
  EXPECT_EQ(server.Requests().back().command, "cddb read jazz 22222222");
  EXPECT_NE(chosen.out.find("artist: Second\n"), std::string::npos) << chosen.out;

  // A match that is not a number is refused as a usage error, whereas a missing choice above is a
  // failed lookup.
  EXPECT_EQ(Cli({"--match", "x"}).exitCode, 2);
}

// The MusicBrainz id of the test disc (tracks of 18002, 9000 and 4500 sectors).
constexpr const char* kMbDisc = "OPTBn8trE.J.MvT8iPXmDa_yYuM-";

TEST_F(CdInfoCommandTest, SeveralMusicBrainzReleasesAreListedOrChosenByNumberOrIdAndKept) {
  namespace mb = musicbrainz::test;
  // The answer lists Old, New, Middle, but the program is expected to number them New, Middle,
  // Old, the latest date first. So --release 2 must give Middle; taking the second entry of the
  // answer would give New.
  const std::string json =
      R"({"releases":[)" + mb::ReleaseJson(mb::Id(1), "1990", mb::Medium(1, 3, kMbDisc, 0), "Old") + "," +
      mb::ReleaseJson(mb::Id(2), "2005-02-01", mb::Medium(1, 3, kMbDisc, 10), "New") + "," +
      mb::ReleaseJson(mb::Id(3), "1999", mb::Medium(2, 3, kMbDisc, 20), "Middle") + "]}";
  net::test::ScriptedHttpServer server([&](const std::string& target, ServerConnection& c) {
    // Searching from position 0 only makes this a test for the start of the target. The question
    // mark after the id demands the complete id, and anything else gets a 404.
    if (target.rfind("/ws/2/discid/" + std::string(kMbDisc) + "?", 0) != 0)
      return net::test::Answer(c, "404 Not Found", "{}");
    net::test::Answer(c, "200 OK", json);
  });
  Configure(1, "", "Server=" + server.Url("") + "\n");

  const auto unchosen = Cli({"--remote"});
  EXPECT_EQ(unchosen.exitCode, 1);
  EXPECT_EQ(unchosen.out, "");
  const std::string rows = "  1) New / Ann feat. Bo | 2005-02-01 | GB | Label | CAT 1 | 5012345678900 | CD | 1/1 | " +
                           mb::Id(2) + "\n  2) Middle / Ann feat. Bo | 1999 | GB | Label | CAT 1 | 5012345678900 | CD | 2/2 | " +
                           mb::Id(3) + "\n  3) Old / Ann feat. Bo | 1990 |";
  EXPECT_NE(unchosen.err.find("choose one with --release N or a release id:\n" + rows), std::string::npos)
      << unchosen.err;

  const auto byNumber = Cli({"--remote", "--release", "2"});
  ASSERT_EQ(byNumber.exitCode, 0) << byNumber.err;
  EXPECT_NE(byNumber.out.find("artist: Ann feat. Bo\ntitle: Middle\nyear: 1999\ngenre: pop\n"), std::string::npos)
      << byNumber.out;
  EXPECT_NE(byNumber.out.find("disc: 2/2\n"), std::string::npos) << byNumber.out;
  // The track's own artist differs from the album's, so it is printed after the title.
  EXPECT_NE(byNumber.out.find("track 03: Track 3 / Solo\n"), std::string::npos) << byNumber.out;

  const auto byId = Cli({"--remote", "--release", mb::Id(1)});
  ASSERT_EQ(byId.exitCode, 0) << byId.err;
  EXPECT_NE(byId.out.find("title: Old\n"), std::string::npos) << byId.out;
  // Only three releases exist, so 9 is well formed but matches nothing and gives status 1, not 2.
  EXPECT_EQ(Cli({"--remote", "--release", "9"}).exitCode, 1);

  // Kept: the answer as it came, and the chosen album in the local store.
  EXPECT_TRUE(fs::exists(dir_.path() / "data/Ondrel/Brondel/MusicBrainz" / (std::string(kMbDisc) + ".json")));
  // The last successful choice was Old, made by id. Finding it here shows that it replaced Middle
  // in the store and that the failed --release 9 changed nothing.
  const auto offline = Cli({});
  ASSERT_EQ(offline.exitCode, 0) << offline.err;
  EXPECT_NE(offline.out.find("title: Old\n"), std::string::npos) << offline.out;
}

TEST_F(CdInfoCommandTest, DiscUnknownToMusicBrainzIsLookedUpInCddb) {
  net::test::ScriptedHttpServer musicBrainz(
      [](const std::string&, ServerConnection& c) { net::test::Answer(c, "404 Not Found", "{}"); });
  FakeCddbServer cddb;
  cddb.queryAnswer = Lines({"200 rock %ID% 王菲 / 唱游"});
  // Only the first track has a title; the lookup still succeeds.
  cddb.entry = Lines({"DTITLE=王菲 / 唱游", "TTITLE0=红豆"});
  Configure(cddb.port(), "", "Server=" + musicBrainz.Url("") + "\n");
  const auto r = Cli({"--remote"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("title: 唱游\n"), std::string::npos) << r.out;
  EXPECT_EQ(musicBrainz.Requests().size(), 2u);  // by id, then by table of contents
  EXPECT_NE(r.err.find("MusicBrainz: MusicBrainz 不认识这张光盘"), std::string::npos) << r.err;

  Configure(cddb.port(), "", "Server=" + musicBrainz.Url("") + "\nOrder=2\n");
  // With Order=2 the CDDB server is not used as a fallback, although it is still running and would
  // answer. The album found a moment ago does not help either, since --remote does not settle for
  // the local store.
  EXPECT_EQ(Cli({"--remote"}).exitCode, 1);
}

// Offline, the user names the disc; the names are kept and the rip uses them.
TEST_F(CdInfoCommandTest, TypedAlbumTextsAreKeptAndNameTheRip) {
  Configure(1);
  const auto set = Cli({"--set", "artist=歌手", "--set", "title=专辑", "--set", "year=2001", "--set", "genre=Jazz",
                        "--set", "track2=第二首"});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  // No category was typed, so misc is filled in.
  const std::string album = "artist: 歌手\ntitle: 专辑\nyear: 2001\ngenre: Jazz\ncategory: misc\n";
  EXPECT_NE(set.out.find(album), std::string::npos) << set.out;

  const auto later = Cli({});
  ASSERT_EQ(later.exitCode, 0) << later.err;
  EXPECT_NE(later.out.find(album), std::string::npos) << later.out;
  EXPECT_NE(later.out.find("track 02: 第二首\n"), std::string::npos) << later.out;
  const auto rip = RunProgram({"env", "XDG_CONFIG_HOME=" + dir_ / "config", "XDG_DATA_HOME=" + dir_ / "data",
                               (ProgramDir() / "quaverly-cli").string(), "rip", "--dry-run", "--to", "wav", "--out",
                               dir_ / "out", "--tracks", "2"});
  ASSERT_EQ(rip.exitCode, 0) << rip.err;
  EXPECT_NE(rip.out.find("第二首"), std::string::npos) << rip.out;

  // Status 1 is for a well-formed edit that does not fit the disc: tracks count from 1 to 3, so 0
  // and 4 are refused, as is an unknown field. Status 2 is for text that is not name=value at all,
  // with the name or the equals sign missing.
  const struct {
    const char* edit;
    int exitCode;
  } bad[] = {{"track4=x", 1}, {"track0=x", 1}, {"colour=red", 1}, {"=x", 2}, {"artist", 2}};
  for (const auto& b : bad) EXPECT_EQ(Cli({"--set", b.edit}).exitCode, b.exitCode) << b.edit;
  EXPECT_NE(Cli({}).out.find("title: 专辑\n"), std::string::npos);  // a refused edit keeps nothing
}

// A disc no database knows shows its own CD-Text, and says so.
TEST_F(CdInfoCommandTest, CdTextNamesADiscNothingElseKnows) {
  std::string sheet = quaverly::test::ReadTextFile(dir_.path() / "disc.cue");
  // Gives the position just past a line of the sheet. It searches anew on each call, so text
  // inserted earlier cannot make the position stale.
  const auto afterTrack = [&](const std::string& line) { return sheet.find(line) + line.size(); };
  sheet.insert(afterTrack("  TRACK 02 AUDIO\n"), "    TITLE \"Zweite Straße\"\n    PERFORMER \"Gast\"\n");
  sheet.insert(afterTrack("  TRACK 01 AUDIO\n"), "    TITLE \"Erste\"\n");
  // PERFORMER and TITLE placed before the first TRACK belong to the album; inside a track they
  // belong to that track.
  WriteTextFile(dir_.path() / "disc.cue", "PERFORMER \"Die Band\"\nTITLE \"Das Album\"\n" + sheet);
  Configure(1);
  const auto r = Cli({});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("artist: Die Band\ntitle: Das Album\n"), std::string::npos) << r.out;
  // One track for each case: a title alone, a title with its own performer, and no text at all,
  // which falls back to a numbered default name.
  EXPECT_NE(r.out.find("source: CD-Text\ntrack 01: Erste\ntrack 02: Zweite Straße / Gast\ntrack 03: 音频轨道 03\n"),
            std::string::npos)
      << r.out;

  // What the user keeps wins over the disc's own texts.
  ASSERT_EQ(Cli({"--set", "title=Mein Titel"}).exitCode, 0);
  const auto kept = Cli({});
  EXPECT_NE(kept.out.find("title: Mein Titel\n"), std::string::npos) << kept.out;
  EXPECT_EQ(kept.out.find("source: CD-Text"), std::string::npos) << kept.out;
}

}  // namespace
}  // namespace quaverly::cddb::test
