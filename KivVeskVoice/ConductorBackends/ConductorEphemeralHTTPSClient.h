#pragma once
// The one HTTPS JSON client of the online lookups. It refuses anything but https to an
// allowed host before the network is used, checks the response head before it takes any body
// byte (final URL, status, announced length, content type), and streams the body under a hard
// limit on decoded bytes. Redirects are never followed and nothing (cookies, cache) outlives a
// request: that is the transport's part. The application makes one and hands it on.
#include "KivVeskVoice/ConductorBackends/ConductorJSONRequesting.h"

namespace kiv {

class ConductorEphemeralHTTPSClient final : public ConductorJSONRequesting {
 public:
  using Response = ConductorJSONResponse;

  // `transport` must outlive the client. Requests may run on several threads at once when the
  // transport allows it; the client itself keeps no state between requests.
  explicit ConductorEphemeralHTTPSClient(HTTPSTransport& transport) : transport_(transport) {}

  Result getJSON(std::string_view url, const std::set<std::string>& allowedHosts, std::string_view userAgent,
                 std::int64_t maximumResponseBytes, const std::map<std::string, std::string>& additionalHeaders,
                 const TaskHandle& cancellation) override;

 private:
  HTTPSTransport& transport_;
};

}  // namespace kiv
