#include "platform/linux/CurlHTTPSTransport.h"

#include "platform/linux/CurlSetup.h"

#include <memory>

namespace kiv {

namespace {

using Clock = std::chrono::steady_clock;

// One transfer's state, reached from libcurl's callbacks on the calling thread.
struct Transfer {
  CURL* easy = nullptr;
  const TaskHandle& cancellation;
  HTTPSTransportReceiver& receiver;
  std::chrono::milliseconds idleTimeout;
  Clock::time_point lastActivity = Clock::now();
  HTTPSResponseHead head{};
  bool headDelivered = false;
  bool stoppedByReceiver = false;
  bool idleExpired = false;

  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    t.lastActivity = Clock::now();
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {  // a new response starts (after an interim 1xx one)
      t.head.headerFields.clear();
      return n;
    }
    if (!line.empty()) {
      if (auto colon = line.find(':'); colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        t.head.headerFields.emplace_back(std::string(line.substr(0, colon)), std::string(value));
      }
      return n;
    }
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return n;  // an interim response; the real one follows
    t.head.statusCode = static_cast<int>(status);
    char* effective = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective);
    if (effective) t.head.finalURL = effective;
    t.headDelivered = true;
    if (!t.receiver.didReceiveHead(t.head)) {
      t.stoppedByReceiver = true;
      return 0;  // libcurl ends the transfer
    }
    return n;
  }

  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    t.lastActivity = Clock::now();
    if (t.stoppedByReceiver) return 0;
    if (!t.receiver.didReceiveData(std::string_view(data, n))) {
      t.stoppedByReceiver = true;
      return 0;
    }
    return n;
  }

  // Called by libcurl at least once a second, and whenever data moves.
  static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    if (t.cancellation.isCancelled()) return 1;
    if (Clock::now() - t.lastActivity >= t.idleTimeout) {
      t.idleExpired = true;
      return 1;
    }
    return 0;
  }
};

HTTPSTransportError failure(HTTPSTransportErrorCode code, CURLcode result) {
  return HTTPSTransportError{.code = code, .description = curl_easy_strerror(result)};
}

}  // namespace

CurlHTTPSTransport::CurlHTTPSTransport(HTTPSTransportConfiguration configuration)
    : configuration_(std::move(configuration)) {
  initializeCurlOnce();
}

std::optional<HTTPSTransportError> CurlHTTPSTransport::get(const HTTPSRequest& request,
                                                           const TaskHandle& cancellation,
                                                           HTTPSTransportReceiver& receiver) {
  if (cancellation.isCancelled()) return failure(HTTPSTransportErrorCode::cancelled, CURLE_ABORTED_BY_CALLBACK);
  // A fresh handle: no cookies, cache, HSTS or alt-svc data from any earlier request.
  std::unique_ptr<CURL, void (*)(CURL*)> handle(curl_easy_init(), curl_easy_cleanup);
  if (!handle) return failure(HTTPSTransportErrorCode::failed, CURLE_OUT_OF_MEMORY);
  CURL* easy = handle.get();
  Transfer transfer{.easy = easy, .cancellation = cancellation, .receiver = receiver,
                    .idleTimeout = configuration_.idleTimeout};

  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(configuration_.resourceTimeout.count()));
  CurlSlist connectTo;
  applyCurlTrust(easy, configuration_.trustedCertificateAuthoritiesForTesting, configuration_.connectToForTesting,
                 connectTo);
  // The caller's fields, in its order. An empty value is sent as "Name;" so that libcurl sends
  // the field instead of dropping it; curl's own Accept is replaced by the caller's.
  CurlSlist headers;
  for (const auto& [name, value] : request.headers)
    appendToCurlSlist(headers, value.empty() ? name + ";" : name + ": " + value);
  if (headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);

  const CURLcode result = curl_easy_perform(easy);
  if (transfer.stoppedByReceiver) return std::nullopt;
  if (result == CURLE_OK) return std::nullopt;
  if (transfer.idleExpired || result == CURLE_OPERATION_TIMEDOUT) return failure(HTTPSTransportErrorCode::timedOut, result);
  if (result == CURLE_ABORTED_BY_CALLBACK || cancellation.isCancelled())
    return failure(HTTPSTransportErrorCode::cancelled, result);
  if (result == CURLE_COULDNT_RESOLVE_HOST || result == CURLE_COULDNT_RESOLVE_PROXY || result == CURLE_COULDNT_CONNECT)
    return failure(HTTPSTransportErrorCode::unreachable, result);
  return failure(HTTPSTransportErrorCode::failed, result);
}

}  // namespace kiv
