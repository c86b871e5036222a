#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "common/AppPaths.h"
#include "net/HttpClient.h"

namespace quaverly {
class PrivateProfile;
}

namespace quaverly::cddb {

enum CddbProtocol : int { kCddbProtocol = 0, kHttpProtocol = 1 };

inline constexpr const char* kServersSection = "CDDB Servers";
// Where CDDB servers answer HTTP requests, and their usual ports.
inline constexpr const char* kDefaultHttpPath = "/~cddb/cddb.cgi";
inline constexpr int kDefaultHttpPort = 80;
inline constexpr int kDefaultCddbPort = 8880;

// One server of section "CDDB Servers".
struct CddbSite {
  std::string address;
  std::string location;
  std::string path;  // the CGI path of an HTTP site, "-" otherwise
  int port = 80;
  int protocol = kHttpProtocol;
  bool editable = false;
};

// The servers used when the settings list none.
std::vector<CddbSite> BuiltInSites();

// The CDDB keys of the ripper's settings (section "General" and its
// neighbours of Brondel.ini), the server list and the proxy credentials.
struct CddbSettings {
  std::filesystem::path iniFile;       // Brondel.ini as read
  std::filesystem::path storePath;     // "CDDBPath": the local store's folder
  std::filesystem::path cdPlayerFile;  // CDPlayer.ini in the user's config folder
  std::filesystem::path keyFile;       // the proxy password's key
  bool useLocal = true;                // "CDDBUseLocal"
  int localStoreType = 0;              // "LocalCDDBType": 0 range files, 1 one file per disc
  bool longDirNames = true;            // "CDBBLongDirNames"
  bool saveToCDPlayer = false;         // "SaveToCDPlayer"
  bool useProxy = false;               // "CDBBUseProxy"
  std::string proxyAddress;            // "CDDDProxyAddress"
  int proxyPort = 80;                  // "CDBBProxyPort"
  bool useAuthentication = false;      // "CDBBUseAuthentication"
  std::string proxyUser;               // "UserName" of "ProxyAuthentication"
  std::string proxyPassword;           // decrypted; kept in memory only
  int timeoutSeconds = 20;             // "CDBBTimeOut"
  bool autoConnect = false;            // "CDBBAutoConnect"
  std::string emailAddress;            // "CDDDEmailAddress"
  int submitVia = 1;                   // "CDDBSubmitVia" and the "CDDB" section: kept, unused
  std::string eSubmitAddress, hSubmitAddress, eSubmitServer;
  std::vector<CddbSite> sites;
  int activeSite = 0;

  // Reads BrondelIni() of `paths`; the store defaults to the data folder's
  // "LocalCDDB/". A password that cannot be decrypted reads as empty.
  static CddbSettings Load(const AppPaths& paths);
  static CddbSettings Read(const PrivateProfile& ini, const AppPaths& paths);

  const CddbSite& ActiveSite() const;
  // Time-out and proxy (with its credentials when authentication is on) for
  // the HTTP client.
  net::HttpOptions HttpOptions() const;
  std::filesystem::path GenreFile() const;
  std::filesystem::path BatchFile() const { return storePath / "CDDB_Batch.txt"; }
};

}  // namespace quaverly::cddb
