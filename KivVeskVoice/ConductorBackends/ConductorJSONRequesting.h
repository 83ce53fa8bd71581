#pragma once
// How the online lookups fetch their JSON: one HTTPS GET to a host named in advance, with a
// byte limit, answered with the raw body, which the caller decodes. The operation blocks; the
// lookup services run it on their own serial queue and stop it through the cancellation
// handle, which ends it with the cancellation result, never with one of the errors.
#include "KivVeskVoice/ConductorBackends/ConductorOnlineQueryError.h"
#include "KivVeskVoice/ConductorContracts/ConductorAsync.h"
#include "platform/HTTPSTransport.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace kiv {

struct ConductorJSONResponse {
  std::string body;  // never empty
  HTTPSResponseHead httpResponse;
  bool operator==(const ConductorJSONResponse&) const = default;
};

class ConductorJSONRequesting {
 public:
  using Response = ConductorJSONResponse;
  using Result = ConductorAsyncResult<Response, ConductorOnlineQueryError>;

  virtual ~ConductorJSONRequesting() = default;
  // `allowedHosts` in lower case; `additionalHeaders` replace fields of the same name.
  virtual Result getJSON(std::string_view url, const std::set<std::string>& allowedHosts, std::string_view userAgent,
                         std::int64_t maximumResponseBytes,
                         const std::map<std::string, std::string>& additionalHeaders,
                         const TaskHandle& cancellation) = 0;
};

}  // namespace kiv
