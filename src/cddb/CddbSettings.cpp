/*
 * Turns the ini file into one CddbSettings value, with a fallback for keys that are missing, and
 * derives the HTTP client's options from it. Load opens the ini and hands it to Read, which fills
 * folders and flags, then the proxy credentials, then the server list. The list is settled before
 * the active index is clamped to it, so ActiveSite has an entry to return after a Read.
 */
#include "cddb/CddbSettings.h"

#include <algorithm>
#include <chrono>

#include "cddb/ProxyPassword.h"
#include "common/PrivateProfile.h"
#include "tags/Genres.h"

namespace quaverly::cddb {
namespace {

constexpr const char* kGeneral = "General";

// Settings files written on Windows separate folders with backslashes.
std::filesystem::path FolderSetting(std::string text) {
  // On POSIX systems a backslash is an ordinary character, so Music\CDDB would otherwise name a
  // single folder.
  std::replace(text.begin(), text.end(), '\\', '/');
  return std::filesystem::path(text);
}

}  // namespace

std::vector<CddbSite> BuiltInSites() {
  return {
      {"gnudb.gnudb.org", "gnudb (HTTP)", kDefaultHttpPath, kDefaultHttpPort, kHttpProtocol, false},
      {"gnudb.gnudb.org", "gnudb (CDDB)", "-", kDefaultCddbPort, kCddbProtocol, false},
  };
}

CddbSettings CddbSettings::Load(const AppPaths& paths) {
  const PrivateProfile ini = PrivateProfile::Load(paths.BrondelIni());
  return Read(ini, paths);
}

CddbSettings CddbSettings::Read(const PrivateProfile& ini, const AppPaths& paths) {
  CddbSettings s;
  s.iniFile = ini.path();
  s.cdPlayerFile = paths.configDir / "CDPlayer.ini";
  s.keyFile = ProxyKeyFile(paths);
  const std::string store = ini.GetString(kGeneral, "CDDBPath", "");
  s.storePath = store.empty() ? paths.dataDir / "LocalCDDB" : FolderSetting(store);
  s.storePath /= "";  // always ends in a separator
  // Flags are stored as integers: 0 is off, other numbers are on. The key spellings, CDBB and CDDD
  // included, must stay as they are, or stored values would no longer be found.
  const auto flag = [&](const char* key, bool fallback) { return ini.GetInt(kGeneral, key, fallback ? 1 : 0) != 0; };
  s.useLocal = flag("CDDBUseLocal", true);
  s.localStoreType = ini.GetInt(kGeneral, "LocalCDDBType", 0) == 1 ? 1 : 0;
  s.longDirNames = flag("CDBBLongDirNames", true);
  s.saveToCDPlayer = flag("SaveToCDPlayer", false);
  s.useProxy = flag("CDBBUseProxy", false);
  s.proxyAddress = ini.GetString(kGeneral, "CDDDProxyAddress", "");
  s.proxyPort = ini.GetInt(kGeneral, "CDBBProxyPort", 80);
  s.useAuthentication = flag("CDBBUseAuthentication", false);
  // At least one second, so that a stored 0 or negative number cannot make waits expire at once.
  s.timeoutSeconds = std::clamp(ini.GetInt(kGeneral, "CDBBTimeOut", 20), 1, 3600);
  s.autoConnect = flag("CDBBAutoConnect", false);
  s.emailAddress = ini.GetString(kGeneral, "CDDDEmailAddress", "");
  s.submitVia = ini.GetInt(kGeneral, "CDDBSubmitVia", 1);
  s.eSubmitAddress = ini.GetString("CDDB", "CDDBESubmitAddr", "");
  s.hSubmitAddress = ini.GetString("CDDB", "CDDBHSubmitAddr", "");
  s.eSubmitServer = ini.GetString("CDDB", "CDDBESubmitServer", "");
  s.proxyUser = ini.GetString(kProxySection, "UserName", "");
  // Needs keyFile, set above; without a result the password stays empty.
  if (auto password = ReadProxyPassword(ini, s.keyFile)) s.proxyPassword = std::move(*password);

  const int count = ini.GetInt(kServersSection, "NumSites", 0);
  // Keys are numbered from 0 (Address0, Port0). The cap bounds the loop for a huge NumSites; a
  // count of 0 or less skips it.
  for (int i = 0; i < count && i < 1000; ++i) {
    const std::string n = std::to_string(i);
    CddbSite site;
    site.address = ini.GetString(kServersSection, "Address" + n, "");
    site.location = ini.GetString(kServersSection, "Location" + n, "");
    site.path = ini.GetString(kServersSection, "Path" + n, "-");
    // Only 0 selects the CDDB protocol; other numbers become HTTP. The protocol is read before the
    // port because the port's fallback, 80 or 8880, depends on it.
    site.protocol = ini.GetInt(kServersSection, "Protocol" + n, kHttpProtocol) == kCddbProtocol ? kCddbProtocol : kHttpProtocol;
    site.port = ini.GetInt(kServersSection, "Port" + n, site.protocol == kHttpProtocol ? kDefaultHttpPort : kDefaultCddbPort);
    site.editable = ini.GetInt(kServersSection, "Editable" + n, 1) != 0;
    s.sites.push_back(std::move(site));
  }
  if (s.sites.empty()) s.sites = BuiltInSites();
  // The list has at least one entry by now, so the upper bound is not below 0, as clamp requires.
  s.activeSite = std::clamp(ini.GetInt(kServersSection, "ActiveSite", 0), 0, static_cast<int>(s.sites.size()) - 1);
  return s;
}

// Throws std::out_of_range when the list is empty, as in a CddbSettings that was not filled by
// Read.
const CddbSite& CddbSettings::ActiveSite() const { return sites.at(static_cast<std::size_t>(activeSite)); }

std::filesystem::path CddbSettings::GenreFile() const { return storePath / kGenreFileName; }

net::HttpOptions CddbSettings::HttpOptions() const {
  net::HttpOptions options;
  options.timeout = std::chrono::seconds(timeoutSeconds);
  if (useProxy) {
    options.proxy.host = proxyAddress;
    options.proxy.port = proxyPort;
    if (useAuthentication) {
      options.proxy.user = proxyUser;
      options.proxy.password = proxyPassword;
    }
  }
  return options;
}

}  // namespace quaverly::cddb
