/*
 * Runs openssl s_server as a child process for as long as the object lives. The constructor makes
 * a key and a self-signed certificate, forks the server with its output in server.log, and polls
 * that file for the port the system chose. If a step fails, port_ stays 0, so running() must be
 * checked before port() is used.
 */
#include "TlsTestServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>

#include "support/Process.h"

namespace quaverly::net::test {

TlsTestServer::TlsTestServer(const std::filesystem::path& folder) : cert_(folder / "cert.pem") {
  const std::string key = (folder / "key.pem").string();
  const auto made = quaverly::test::RunProgram(
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       key, "-out", cert_.string(), "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
  if (made.exitCode != 0) return;

  // Its output goes to a file: a pipe closed early would kill it.
  const std::filesystem::path log = folder / "server.log";
  pid_ = fork();
  if (pid_ == 0) {
    const int devnull = open("/dev/null", O_RDONLY);
    const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (devnull < 0 || logFd < 0 || chdir(folder.c_str()) != 0) _exit(127);
    dup2(devnull, STDIN_FILENO);
    dup2(logFd, STDOUT_FILENO);
    dup2(logFd, STDERR_FILENO);
    const std::string certPath = cert_.string();
    execlp("openssl", "openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", certPath.c_str(), "-key",
           key.c_str(), "-WWW", static_cast<char*>(nullptr));
    // Reached only if execlp fails; _exit skips the exit handlers and buffers copied from the
    // parent.
    _exit(127);
  }
  // The server names its port in a line "ACCEPT 127.0.0.1:<port>".
  constexpr std::string_view kAccept = "ACCEPT 127.0.0.1:";
  // Waits up to 100 times 50 ms, about five seconds.
  for (int waited = 0; waited < 100 && port_ == 0; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t at = text.find(kAccept);
    // Without the newline the number could be half written.
    if (at != std::string::npos && text.find('\n', at) != std::string::npos)
      port_ = std::atoi(text.c_str() + at + kAccept.size());
  }
}

TlsTestServer::~TlsTestServer() {
  // With pid_ at -1, kill would signal every process it may reach.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

}  // namespace quaverly::net::test
