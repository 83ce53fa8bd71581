#pragma once
// One HTTPS GET at a time, for clients that inspect the response head before they take any of
// the body. The transfer runs on the calling thread: the receiver hears the head (status,
// header fields, final URL) and then the body as decoded chunks, and may stop the transfer at
// either point. Redirects are never followed, so a 3xx answer is the final one. Errors tell a
// cancellation and a time-out apart from every other failure.
#include "common/Executor.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv {

using HTTPHeaderFields = std::vector<std::pair<std::string, std::string>>;

// The first field named `name`, compared without regard to ASCII case (HTTP/2 sends names in
// lower case).
std::optional<std::string> httpHeaderValue(const HTTPHeaderFields& fields, std::string_view name);

struct HTTPSRequest {
  std::string url;
  HTTPHeaderFields headers;  // sent in this order
  bool operator==(const HTTPSRequest&) const = default;
};

struct HTTPSResponseHead {
  bool isHTTP = true;  // false when the peer answered in some other protocol
  int statusCode = 0;
  HTTPHeaderFields headerFields;
  std::optional<std::string> finalURL;

  std::optional<std::string> value(std::string_view name) const { return httpHeaderValue(headerFields, name); }
  bool operator==(const HTTPSResponseHead&) const = default;
};

// `unreachable`: no connection could be made (the name did not resolve or nobody answered at
// the address), as when the computer is offline.
enum class HTTPSTransportErrorCode { cancelled, timedOut, unreachable, failed };

struct HTTPSTransportError {
  HTTPSTransportErrorCode code = HTTPSTransportErrorCode::failed;
  std::string description;  // the transfer layer's own words, for logs
  bool operator==(const HTTPSTransportError&) const = default;
};

class HTTPSTransportReceiver {
 public:
  virtual ~HTTPSTransportReceiver() = default;
  // Once per transfer, before any body byte. Returning false stops the transfer.
  virtual bool didReceiveHead(const HTTPSResponseHead& head) = 0;
  // Decoded body bytes, in order. Returning false stops the transfer; no further byte arrives.
  virtual bool didReceiveData(std::string_view chunk) = 0;
};

class HTTPSTransport {
 public:
  virtual ~HTTPSTransport() = default;
  // Blocks until the transfer ends. Nothing when the body ended or the receiver stopped the
  // transfer; otherwise the reason it failed. A cancelled `cancellation` stops the transfer
  // with `cancelled`.
  virtual std::optional<HTTPSTransportError> get(const HTTPSRequest& request, const TaskHandle& cancellation,
                                                 HTTPSTransportReceiver& receiver) = 0;
};

}  // namespace kiv
