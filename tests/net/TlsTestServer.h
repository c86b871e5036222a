#pragma once
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace quaverly::net::test {

// `openssl s_server -WWW` on 127.0.0.1 with a certificate made for it: it
// serves the files of `folder` over HTTPS until destroyed.
class TlsTestServer {
 public:
  explicit TlsTestServer(const std::filesystem::path& folder);
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  bool running() const { return port_ > 0; }
  int port() const { return port_; }
  // The certificate a client must trust to talk to this server.
  const std::filesystem::path& certificate() const { return cert_; }

 private:
  std::filesystem::path cert_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace quaverly::net::test
