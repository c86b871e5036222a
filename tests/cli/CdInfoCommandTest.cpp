#include <gtest/gtest.h>

#include "FakeCddbServer.h"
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
  void SetUp() override {
    const auto made = RunProgram({(ProgramDir() / "quaverly-mkdisc").string(), "--out", dir_ / "disc.cue",
                                  "--tracks", "18002,9000,4500"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }
  void Configure(int port, const std::string& general = "") {
    fs::create_directories(dir_.path() / "config/Ondrel/Brondel");
    WriteTextFile(dir_.path() / "config/Ondrel/Brondel/Brondel.ini",
                  "[VirtualDrive]\nImage=" + dir_ / "disc.cue" +
                      "\n[General]\nCDDDEmailAddress=me@example.org\nCDBBTimeOut=5\n" + general +
                      "[CDDB Servers]\nNumSites=1\nActiveSite=0\nAddress0=127.0.0.1\nPort0=" +
                      std::to_string(port) + "\nPath0=-\nProtocol0=0\n");
  }
  ProcessResult Cli(std::vector<std::string> args) {
    std::vector<std::string> argv = {"env", "XDG_CONFIG_HOME=" + dir_ / "config", "XDG_DATA_HOME=" + dir_ / "data",
                                     (ProgramDir() / "quaverly-cli").string(), "cd", "info"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv);
  }
  TempDir dir_;
};

TEST_F(CdInfoCommandTest, RemoteAlbumIsPrintedAndThenFoundOffline) {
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
  EXPECT_TRUE(fs::exists(dir_.path() / "data/Ondrel/Brondel/LocalCDDB/rock" / (id.substr(0, 2) + "TO" + id.substr(0, 2))));

  const auto json = Cli({"--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_NE(json.out.find("\"artist\": \"王菲\", \"title\": \"唱游\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("{\"track\": 3, \"title\": \"流年\"}]}"), std::string::npos) << json.out;
}

// quaverly-cli rip names its targets from the same album information: with
// automatic lookup on, from the server; afterwards from the local store.
TEST_F(CdInfoCommandTest, RipTakesTheAlbumFromTheServerAndThenFromTheStore) {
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
  EXPECT_EQ(server.Requests().back().command, "cddb read jazz 22222222");
  EXPECT_NE(chosen.out.find("artist: Second\n"), std::string::npos) << chosen.out;

  EXPECT_EQ(Cli({"--match", "x"}).exitCode, 2);
}

}  // namespace
}  // namespace quaverly::cddb::test
