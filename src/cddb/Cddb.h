#pragma once
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "cddb/CddbSettings.h"
#include "cddb/LineSocket.h"
#include "common/DebugLog.h"
#include "common/Result.h"
#include "net/HttpClient.h"

namespace quaverly {
class GenreTable;
}
namespace quaverly::cd {
class CDInfo;
}

namespace quaverly::cddb {

// Receives the texts of a lookup while it runs, on the lookup's thread:
// server answers and messages (AddStatus) and the current step (SetProgress).
class ICddbStatus {
 public:
  virtual ~ICddbStatus() = default;
  virtual void AddStatus(const std::string& text) = 0;
  virtual void SetProgress(const std::string& text) = 0;
};

// One line of a server's match list.
struct CddbMatch {
  std::string category;
  std::string discId;
  std::string title;
};

// Asks the user to pick one of several matches.
class IMatchChooser {
 public:
  virtual ~IMatchChooser() = default;
  // Index of the chosen match, or nothing to cancel the lookup.
  virtual std::optional<std::size_t> ChooseMatch(const std::vector<CddbMatch>& matches) = 0;
};

// A lookup of one disc at a CDDB server, over the CDDB protocol (its own
// socket) or HTTP (the core's HTTP client, optionally through a proxy). The entry read is parsed into the disc and,
// when the local store is on, stored there. A stop request ends a lookup
// within one wait slice.
class CCddb {
 public:
  // Answers larger than this are refused.
  static constexpr std::size_t kMaxEntry = 1 << 20;

  CCddb(cd::CDInfo& disc, const CddbSettings& settings, GenreTable& genres, ICddbStatus* status,
        IMatchChooser* chooser, std::stop_token stop = {});

  // The whole lookup; the error text says why it failed.
  Result QueryRemote();
  Result AddToBatch();
  Result RemoveFromBatch();

  // Building blocks, as the lookup uses them.
  bool OpenConnection(const std::string& host = {}, int port = 0);
  void CloseConnection();
  int ReadLine(std::string& line);  // 0, or -1 with the reason in the status
  int SendLine(const std::string& text, bool addCrLf = true);
  int SendCommand(const std::string& command, bool allowChoice);
  bool HandleResponse(const std::string& line, bool allowChoice);
  // Sets the disc's category (and unknown genre) from a category text.
  bool SetCategory(const std::string& category);

  const std::string& category() const { return category_; }
  int protocolLevel() const { return level_; }

 private:
  bool IsHttp() const;
  bool Greeting();
  bool Hello();
  bool ProtocolLevel();
  int SendHttpCommand(const std::string& command, bool allowChoice);
  bool ChooseMatch();
  // Lines up to the one starting with "."; false on any failure.
  bool ReadUntilDot(std::vector<std::string>& lines);
  std::string HttpTarget(const std::string& command) const;
  std::string Authority() const;
  void AddStatus(const std::string& text);
  void SetProgress(const std::string& text);
  Result Failure() const;
  // Reports a failed HTTP request in the status.
  void HttpFailed(const net::HttpClient& client, const std::string& text);

  cd::CDInfo& disc_;
  const CddbSettings& settings_;
  GenreTable& genres_;
  ICddbStatus* status_;
  IMatchChooser* chooser_;
  std::stop_token stop_;
  LineSocket socket_;
  std::vector<std::string> httpLines_;  // the body of the last HTTP answer
  std::size_t httpNext_ = 0;            // the next of them to read
  ModuleLog remoteLog_;
  ModuleLog localLog_;
  std::string discId_;
  std::string category_;
  std::string response_;     // the last line read
  std::string lastMessage_;  // the last message given to the status
  std::string helloValue_;   // "user+host+Quaverly+version" of HTTP mode
  std::size_t received_ = 0; // bytes of the current answer
  int level_ = 6;
  bool firstConnect_ = true;
  bool userChose_ = false;
};

}  // namespace quaverly::cddb
