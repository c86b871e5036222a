/*
 * Checks how CddbSettings::Read turns INI text and the application's paths into settings, first
 * from empty text and then from a profile that sets its own keys and server list. The text is
 * parsed in memory, so no files are needed.
 */
#include <gtest/gtest.h>

#include "cddb/CddbSettings.h"
#include "common/PrivateProfile.h"
#include "support/TempDir.h"

namespace quaverly::cddb::test {
namespace {

TEST(CddbSettingsTest, DefaultsAndTheBuiltInServers) {
  const AppPaths paths = AppPaths::UnderRoot("/home/u", "/opt/q");
  // With no keys at all, every value checked below is a default or derives from the two roots.
  const CddbSettings s = CddbSettings::Read(PrivateProfile::FromText(""), paths);
  EXPECT_EQ(s.storePath, "/home/u/data/LocalCDDB/");
  EXPECT_EQ(s.GenreFile(), "/home/u/data/LocalCDDB/BrondelGenres.txt");
  EXPECT_EQ(s.cdPlayerFile, "/home/u/config/CDPlayer.ini");
  EXPECT_TRUE(s.useLocal);
  EXPECT_EQ(s.timeoutSeconds, 20);
  EXPECT_EQ(s.proxyPort, 80);
  ASSERT_EQ(s.sites.size(), 2u);
  EXPECT_EQ(s.sites[0].address, "gnudb.gnudb.org");
  EXPECT_EQ(s.sites[0].protocol, kHttpProtocol);
  EXPECT_EQ(s.sites[0].port, 80);
  EXPECT_EQ(s.sites[0].path, "/~cddb/cddb.cgi");
  EXPECT_EQ(s.sites[1].protocol, kCddbProtocol);
  EXPECT_EQ(s.sites[1].port, 8880);
  EXPECT_FALSE(s.sites[1].editable);
}

TEST(CddbSettingsTest, ReadsTheKeysAndTheServerList) {
  // Server keys are numbered from 0, so Address1 fills the second of the two sites, and the list
  // keeps both although the first has no keys.
  const CddbSettings s = CddbSettings::Read(
      PrivateProfile::FromText("[General]\nCDDBPath=C:\\cddb\\store\nCDDBUseLocal=0\nLocalCDDBType=1\n"
                               "CDBBTimeOut=3\nCDDDEmailAddress=me@example.org\n"
                               "[CDDB Servers]\nNumSites=2\nActiveSite=7\nAddress1=cddb.example.org\nPort1=8081\n"
                               "Path1=/cgi\nProtocol1=1\n"),
      AppPaths::UnderRoot("/home/u", "/opt/q"));
  // Backslashes become slashes and a final slash is added.
  EXPECT_EQ(s.storePath, "C:/cddb/store/");
  EXPECT_FALSE(s.useLocal);
  EXPECT_EQ(s.localStoreType, 1);
  EXPECT_EQ(s.timeoutSeconds, 3);
  ASSERT_EQ(s.sites.size(), 2u);
  // ActiveSite=7 exceeds the last index, 2 - 1 = 1.
  EXPECT_EQ(s.activeSite, 1);  // clamped to the list
  EXPECT_EQ(s.ActiveSite().address, "cddb.example.org");
  EXPECT_EQ(s.ActiveSite().port, 8081);
}

}  // namespace
}  // namespace quaverly::cddb::test
