#pragma once
// An HTTPS server on 127.0.0.1 for tests, shared by every test folder. Its certificate authority and server certificate
// (for 127.0.0.1 and localhost) are generated when the server starts; clients trust them
// through the authority file, never by turning verification off. Each route answers one way:
// a file, a redirect, a stall, a body cut short, more bytes than announced.
#include "platform/DownloadSession.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kiv::testing {

struct TestResponse {
  int status = 200;
  std::string body{};
  std::vector<std::pair<std::string, std::string>> headers{};
  // The Content-Length sent: the body's size unless set. Lower sends more than announced;
  // higher cuts the body short. Without announceLength the body ends when the connection does.
  std::optional<std::int64_t> announcedLength{};
  bool announceLength = true;
  // Keep the connection open and silent after this many body bytes (0: right after the
  // headers), until the client leaves or the server stops.
  std::optional<std::size_t> stallAfter{};
  bool stallBeforeHeaders = false;
  // "gzip" or "deflate": the body is sent compressed that way, with its Content-Encoding and
  // the compressed length.
  std::string contentEncoding{};

  static TestResponse file(std::string body) { return TestResponse{.body = std::move(body)}; }
  static TestResponse redirect(std::string location, int status = 302) {
    return TestResponse{.status = status, .body = "moved", .headers = {{"Location", std::move(location)}}};
  }
};

// One request as it arrived: the target as sent (path and query) and its header fields.
struct RecordedRequest {
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  // The first field of that name, compared without regard to case.
  std::optional<std::string> header(const std::string& name) const;
};

class HttpsTestServer {
 public:
  // With `listen` false the port is reserved but refuses connections until startListening().
  explicit HttpsTestServer(bool listen = true);
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;

  // A route matches the whole target, or failing that the target without its query.
  void route(const std::string& path, TestResponse response);
  void startListening();

  int port() const { return port_; }
  std::string url(const std::string& path, const std::string& host = "127.0.0.1",
                  const std::string& scheme = "https") const;
  // A URL without a port ("https://localhost/path"), for clients that reach this server
  // through connectTo(): the way to test code that refuses URLs with a port.
  static std::string portlessURL(const std::string& path, const std::string& host = "localhost") {
    return "https://" + host + path;
  }
  // Sends a client's connections to `host` on port 443 here; the certificate covers localhost.
  DownloadConnectTo connectTo(const std::string& host = "localhost") const {
    return DownloadConnectTo{.host = host, .port = 443, .toHost = "127.0.0.1", .toPort = port_};
  }
  const std::filesystem::path& certificateAuthorityFile() const { return caFile_; }
  std::vector<std::string> requestedPaths() const;
  std::vector<RecordedRequest> requests() const;
  // Connections whose client went away while the server was still holding them open.
  int abandonedStalls() const { return abandonedStalls_; }

 private:
  void acceptLoop();
  void serve(int fd);
  bool holdOpen(int fd);

  struct Tls;
  std::unique_ptr<Tls> tls_;
  std::filesystem::path folder_;
  std::filesystem::path caFile_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> abandonedStalls_{0};
  mutable std::mutex mutex_;
  std::map<std::string, TestResponse> routes_;
  std::vector<std::string> requested_;
  std::vector<RecordedRequest> recorded_;
  std::vector<int> connections_;
  std::vector<std::thread> threads_;
  std::thread acceptThread_;
};

}  // namespace kiv::testing
