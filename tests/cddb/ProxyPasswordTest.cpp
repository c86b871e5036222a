/*
 * Follows a proxy password from saving to use: sealed into Brondel.ini with its key in a separate
 * file, loaded again by CddbSettings, and sent to a fake proxy. The tests look at both ends, that
 * the proxy gets the right credentials and that neither the settings file nor the debug log shows
 * them. Each test has its own folders below a temporary root, so the user's settings are not
 * touched.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CddbTestSupport.h"
#include "FakeCddbServer.h"
#include "cddb/ProxyPassword.h"
#include "common/DebugLog.h"
#include "common/PrivateProfile.h"
#include "tags/Genres.h"

namespace quaverly::cddb::test {
namespace {

namespace fs = std::filesystem;
using quaverly::test::ReadTextFile;
using quaverly::test::WriteTextFile;

// Contains a non-ASCII letter, so its bytes must survive sealing and Base64, and a colon, the
// character that also separates user and password in Basic credentials.
constexpr const char* kPassword = "geheim-Pässwort:42";

class ProxyPasswordTest : public ::testing::Test {
 protected:
  ProxyPasswordTest() : paths_(AppPaths::UnderRoot(dir_.path(), dir_.path() / "program")) {
    fs::create_directories(paths_.programDir);
  }
  TempDir dir_;
  AppPaths paths_;
};

TEST_F(ProxyPasswordTest, SavedSealedIntoACopyOfTheShippedSettingsAndReadBack) {
  // Only the program folder has a Brondel.ini at this point; saving must carry its lines over into
  // the one in the configuration folder.
  WriteTextFile(paths_.programDir / "Brondel.ini",
                "; shipped\n[General]\nCDDDEmailAddress=me@example.org\nCDBBUseProxy=1\n[Debug]\nDebugRemote=0\n");
  ASSERT_TRUE(SaveProxyCredentials(paths_, "mia", kPassword));

  const fs::path ini = paths_.configDir / "Brondel.ini";
  const std::string text = ReadTextFile(ini);
  // A result of 0 from rfind(..., 0) means that the text starts with these lines, so the comment
  // and the order of the shipped file are kept.
  EXPECT_EQ(text.rfind("; shipped\n[General]\nCDDDEmailAddress=me@example.org\nCDBBUseProxy=1\n", 0), 0u) << text;
  EXPECT_EQ(text.find("Pässwort"), std::string::npos);
  EXPECT_NE(text.find("[ProxyAuthentication]\nUserName=mia\nPasswordLength="), std::string::npos) << text;

  struct stat st {};
  ASSERT_EQ(::stat(ProxyKeyFile(paths_).c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const CddbSettings settings = CddbSettings::Load(paths_);
  EXPECT_EQ(settings.proxyUser, "mia");
  EXPECT_EQ(settings.proxyPassword, kPassword);
  EXPECT_EQ(settings.emailAddress, "me@example.org");

  // A shorter password leaves no pieces of the longer one behind.
  ASSERT_TRUE(SaveProxyCredentials(paths_, "mia", "x"));
  EXPECT_EQ(CddbSettings::Load(paths_).proxyPassword, "x");
  EXPECT_EQ(PrivateProfile::Load(ini).Get(kProxySection, "Password001"), std::nullopt);
}

TEST_F(ProxyPasswordTest, KeyReadableByOthersIsRefused) {
  ASSERT_TRUE(SaveProxyCredentials(paths_, "mia", kPassword));
  // The key itself stays intact, so the refusal can only come from its permissions. The message
  // has to name the mode the file needs.
  ASSERT_EQ(::chmod(ProxyKeyFile(paths_).c_str(), 0644), 0);
  const auto password = ReadProxyPassword(PrivateProfile::Load(paths_.configDir / "Brondel.ini"), ProxyKeyFile(paths_));
  EXPECT_FALSE(password);
  EXPECT_NE(password.text().find("0600"), std::string::npos);
}

TEST_F(ProxyPasswordTest, ReachesTheProxyButNeitherTheFileNorTheDebugLog) {
  FakeCddbServer proxy(true);
  // The script is filled in before the client connects, because the server's own thread reads
  // these fields.
  proxy.requiredProxyAuth = "Basic " + BasicCredentials("mia", kPassword);
  proxy.queryAnswer = Lines({"200 rock %ID% A / B"});
  proxy.entry = Lines({"DTITLE=A / B"});
  fs::create_directories(paths_.configDir);
  WriteTextFile(paths_.configDir / "Brondel.ini",
                "[General]\nCDDDEmailAddress=me@example.org\nCDBBUseProxy=1\nCDBBUseAuthentication=1\n"
                "CDDDProxyAddress=127.0.0.1\nCDBBProxyPort=" + std::to_string(proxy.port()) +
                    "\n[CDDB Servers]\nNumSites=1\nAddress0=cddb.example.org\nPort0=80\nPath0=/~cddb/cddb.cgi\n"
                    "Protocol0=1\n[Debug]\nDebugRemote=1\n");
  ASSERT_TRUE(SaveProxyCredentials(paths_, "mia", kPassword));
  const CddbSettings settings = CddbSettings::Load(paths_);

  // The debug log goes to the current folder.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_.path());
  SetDebugLogEnabled(true);
  cd::CDInfo disc = MakeDisc({0, 18002}, 30000);
  GenreTable genres;
  RecordingStatus status;
  const Result r = CCddb(disc, settings, genres, &status, &status).QueryRemote();
  // Restored before the assertion, since a failing ASSERT_TRUE leaves the test at once and later
  // tests would run in the temporary folder.
  fs::current_path(cwd);
  ASSERT_TRUE(r) << status.status;
  EXPECT_EQ(proxy.Requests().at(0).Header("Proxy-Authorization"), proxy.requiredProxyAuth);

  const std::string log = ReadTextFile(dir_.path() / "CDRipDllLog.txt");
  EXPECT_NE(log.find("Sending: Proxy-Authorization: Basic ********"), std::string::npos) << log;
  EXPECT_NE(log.find("Sending: Host: cddb.example.org"), std::string::npos) << log;
  // Both forms are searched for, as Base64 is only an encoding and would give the password away
  // just as well as the plain text.
  for (const fs::path& file : {dir_.path() / "CDRipDllLog.txt", paths_.configDir / "Brondel.ini"}) {
    const std::string text = ReadTextFile(file);
    EXPECT_EQ(text.find("Pässwort"), std::string::npos) << file;
    EXPECT_EQ(text.find(BasicCredentials("mia", kPassword)), std::string::npos) << file;
  }
}

}  // namespace
}  // namespace quaverly::cddb::test
