// A whole remote lookup against a loopback server that answers with the
// input: greeting, response codes, match lists and the entry, over the CDDB
// protocol or HTTP, parsed into the disc and optionally stored.
//
// The first byte picks the mode (bit 0 HTTP, bit 1 the local store, bit 2
// one file per disc, bits 3-7 the chosen match); the rest is what the server
// sends, one form-feed-separated piece per connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "FuzzSupport.h"
#include "cd/CDInfo.h"
#include "cddb/Cddb.h"
#include "tags/Genres.h"

namespace {

class LoopbackServer {
 public:
  LoopbackServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      std::abort();
    port_ = ntohs(address.sin_port);
    std::thread([this] { Serve(); }).detach();
  }

  int port() const { return port_; }

  void SetAnswers(std::vector<std::string> answers) {
    std::lock_guard lock(mutex_);
    answers_ = std::move(answers);
    accepted_ = served_ = 0;
  }

  // Waits until every connection the client opened has been served.
  void WaitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return served_ == accepted_; });
  }

 private:
  void Serve() {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string answer;
      {
        std::lock_guard lock(mutex_);
        if (accepted_ < answers_.size()) answer = answers_[accepted_];
        ++accepted_;
      }
      for (std::size_t sent = 0; sent < answer.size();) {
        const ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::shutdown(fd, SHUT_WR);
      // Read the requests until the client closes, so that nothing it sent
      // turns the close into a reset that could drop the answer.
      char sink[4096];
      while (::recv(fd, sink, sizeof sink, 0) > 0) {
      }
      ::close(fd);
      std::lock_guard lock(mutex_);
      ++served_;
      idle_.notify_all();
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::vector<std::string> answers_;
  std::size_t accepted_ = 0, served_ = 0;
};

class Sink : public quaverly::cddb::ICddbStatus, public quaverly::cddb::IMatchChooser {
 public:
  explicit Sink(std::size_t choice) : choice_(choice) {}
  void AddStatus(const std::string& text) override { bytes_ += text.size(); }
  void SetProgress(const std::string& text) override { bytes_ += text.size(); }
  std::optional<std::size_t> ChooseMatch(const std::vector<quaverly::cddb::CddbMatch>& matches) override {
    if (choice_ == 31) return std::nullopt;  // cancel
    return choice_ < matches.size() ? choice_ : matches.size() - 1;
  }

 private:
  std::size_t choice_;
  std::size_t bytes_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quaverly;
  if (size == 0) return 0;
  static LoopbackServer server;
  const uint8_t mode = data[0];
  std::vector<std::string> answers;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (std::size_t at = 0; at <= rest.size();) {
    const std::size_t end = std::min(rest.find('\f', at), rest.size());
    answers.emplace_back(rest.substr(at, end - at));
    at = end + 1;
  }
  server.SetAnswers(std::move(answers));

  const std::filesystem::path root = fuzz::ScratchDir();
  cddb::CddbSettings settings;
  settings.iniFile = root / "Brondel.ini";
  settings.storePath = root / "LocalCDDB/";
  settings.cdPlayerFile = root / "CDPlayer.ini";
  settings.keyFile = root / "proxy.key";
  settings.emailAddress = "user@example.org";
  settings.timeoutSeconds = 5;
  settings.useLocal = (mode & 2) != 0;
  settings.localStoreType = (mode & 4) ? 1 : 0;
  const int protocol = (mode & 1) ? cddb::kHttpProtocol : cddb::kCddbProtocol;
  settings.sites = {{"127.0.0.1", "loopback", (mode & 1) ? "/~cddb/cddb.cgi" : "-", server.port(), protocol, true}};

  cd::CDInfo disc;
  disc.trackCount = 3;
  for (int i = 0; i <= disc.trackCount; ++i) disc.tracks[i].startSector = i * 18000;
  disc.discId = disc.CalculateDiscID();
  GenreTable genres;
  Sink sink(mode >> 3);
  {
    cddb::CCddb lookup(disc, settings, genres, &sink, &sink);
    (void)lookup.QueryRemote();
  }
  server.WaitIdle();
  return 0;
}
