#pragma once
// HTTPS GETs over libcurl, each on a fresh handle: https only, redirects never followed, no
// cookie engine, no cache, no stored HSTS or alt-svc data, nothing shared between requests.
// Bodies are asked for with "Accept-Encoding: gzip, deflate" and handed on decoded.
// Certificates and host names are always verified.
#include "platform/DownloadSession.h"
#include "platform/HTTPSTransport.h"

#include <chrono>
#include <filesystem>
#include <vector>

namespace kiv {

struct HTTPSTransportConfiguration {
  // The longest wait for the response or for more of its data.
  std::chrono::milliseconds idleTimeout = std::chrono::seconds(8);
  // The longest a whole transfer may take.
  std::chrono::milliseconds resourceTimeout = std::chrono::seconds(12);
  // Tests only: trust the authorities in this PEM file instead of the system's, and send
  // connections for a host and port elsewhere, as DownloadConfiguration does.
  std::filesystem::path trustedCertificateAuthoritiesForTesting;
  std::vector<DownloadConnectTo> connectToForTesting;
};

class CurlHTTPSTransport final : public HTTPSTransport {
 public:
  explicit CurlHTTPSTransport(HTTPSTransportConfiguration configuration = {});

  // Safe to call from several threads at once: transfers share nothing.
  std::optional<HTTPSTransportError> get(const HTTPSRequest& request, const TaskHandle& cancellation,
                                         HTTPSTransportReceiver& receiver) override;

 private:
  HTTPSTransportConfiguration configuration_;
};

}  // namespace kiv
