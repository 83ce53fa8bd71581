#pragma once
// The real JSON client over libcurl, pointed at a loopback test server: every request to
// "localhost" on port 443 reaches the server, whose own authority is the only one trusted. The
// lookups' tests set the hosts of the services they call to "localhost".
#include "KivVeskVoice/ConductorBackends/ConductorEphemeralHTTPSClient.h"
#include "platform/linux/CurlHTTPSTransport.h"
#include "testsupport/HttpsTestServer.h"

namespace kiv::testing {

struct LoopbackJSONClient {
  explicit LoopbackJSONClient(const HttpsTestServer& server)
      : transport(HTTPSTransportConfiguration{.trustedCertificateAuthoritiesForTesting = server.certificateAuthorityFile(),
                                              .connectToForTesting = {server.connectTo()}}),
        client(transport) {}

  CurlHTTPSTransport transport;
  ConductorEphemeralHTTPSClient client;
};

}  // namespace kiv::testing
