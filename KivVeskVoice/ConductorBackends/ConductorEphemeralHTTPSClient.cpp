#include "KivVeskVoice/ConductorBackends/ConductorEphemeralHTTPSClient.h"

#include "platform/URLComponents.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace kiv {

namespace {

using HTTPSQueryError = ConductorOnlineQueryError;
using JSONRequestResult = ConductorJSONRequesting::Result;

constexpr std::size_t kLargestInitialReserve = 65536;

std::string httpsLowerASCII(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

bool equalIgnoringASCIICase(std::string_view a, std::string_view b) { return httpsLowerASCII(a) == httpsLowerASCII(b); }

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isASCIIDigit(char c) { return c >= '0' && c <= '9'; }

// The scheme as written before the first ':', or nothing when the text starts with none.
std::optional<std::string_view> schemeOf(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(url[0])) return std::nullopt;
  std::string_view scheme = url.substr(0, colon);
  bool valid = std::ranges::all_of(
      scheme, [](char c) { return isAlpha(c) || isASCIIDigit(c) || c == '+' || c == '-' || c == '.'; });
  return valid ? std::optional(scheme) : std::nullopt;
}

bool isHTTPS(std::string_view url) {
  auto scheme = schemeOf(url);
  return scheme && httpsLowerASCII(*scheme) == "https";
}

bool hostAllowed(std::string_view url, const std::set<std::string>& allowedHosts) {
  auto parts = URLComponents::parse(url);
  return parts && parts->host && !parts->host->empty() && allowedHosts.contains(httpsLowerASCII(*parts->host));
}

// A field name is an HTTP token; a value carries no line break or NUL, so that no text of the
// caller's can add a field or end the head.
bool isHeaderName(std::string_view name) {
  constexpr std::string_view kTokenSymbols = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::ranges::all_of(name, [&](char c) {
    return isAlpha(c) || isASCIIDigit(c) || kTokenSymbols.find(c) != std::string_view::npos;
  });
}
bool isHeaderValue(std::string_view value) {
  return std::ranges::none_of(value, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

void setField(HTTPHeaderFields& fields, const std::string& name, const std::string& value) {
  auto same = std::ranges::find_if(fields, [&](const auto& field) { return equalIgnoringASCIICase(field.first, name); });
  if (same != fields.end()) {
    *same = {name, value};
  } else {
    fields.emplace_back(name, value);
  }
}

// An optional sign and ASCII digits within the 64-bit range; anything else reads as nothing.
std::optional<std::int64_t> decimalInteger(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !(isASCIIDigit(text[0]) || (text[0] == '-' && text.size() > 1 && isASCIIDigit(text[1]))))
    return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Takes the head and the body for one request, and stops the transfer at the first reason to.
class BodyReader final : public HTTPSTransportReceiver {
 public:
  BodyReader(const std::set<std::string>& allowedHosts, std::int64_t limit, const TaskHandle& cancellation)
      : allowedHosts_(allowedHosts), limit_(limit), cancellation_(cancellation) {}

  bool didReceiveHead(const HTTPSResponseHead& head) override {
    if (cancellation_.isCancelled()) return stopCancelled();
    if (!head.isHTTP) return stop(HTTPSQueryError::InvalidResponse{});
    if (!head.finalURL || !isHTTPS(*head.finalURL)) return stop(HTTPSQueryError::InsecureTransport{});
    if (!hostAllowed(*head.finalURL, allowedHosts_)) return stop(HTTPSQueryError::UnexpectedHost{});
    if (head.statusCode < 200 || head.statusCode > 299) return stop(HTTPSQueryError::HttpStatus{head.statusCode});
    if (auto length = head.value("Content-Length"); length && !length->empty()) {
      if (auto announced = decimalInteger(*length); announced && *announced > limit_)
        return stop(HTTPSQueryError::ResponseTooLarge{});
    }
    if (auto type = head.value("Content-Type"); type && httpsLowerASCII(*type).find("json") == std::string::npos)
      return stop(HTTPSQueryError::UnsupportedContentType{});
    head_ = head;
    body_.reserve(static_cast<std::size_t>(std::min<std::int64_t>(limit_, kLargestInitialReserve)));
    return true;
  }

  bool didReceiveData(std::string_view chunk) override {
    if (chunk.empty()) return true;
    if (cancellation_.isCancelled()) return stopCancelled();
    if (static_cast<std::int64_t>(chunk.size()) > limit_ - static_cast<std::int64_t>(body_.size()))
      return stop(HTTPSQueryError::ResponseTooLarge{});
    body_.append(chunk);
    return true;
  }

  // What the request comes to once the transport has returned, checked in this order.
  JSONRequestResult finish(const std::optional<HTTPSTransportError>& transportError) {
    if (cancelled_ || cancellation_.isCancelled()) return JSONRequestResult::cancelled();
    if (transportError && transportError->code == HTTPSTransportErrorCode::cancelled) return JSONRequestResult::cancelled();
    if (error_) return JSONRequestResult::failure(*error_);
    if (transportError) {
      switch (transportError->code) {
        case HTTPSTransportErrorCode::timedOut: return JSONRequestResult::failure(HTTPSQueryError::TimedOut{});
        case HTTPSTransportErrorCode::unreachable: return JSONRequestResult::failure(HTTPSQueryError::Unreachable{});
        default: return JSONRequestResult::failure(HTTPSQueryError::ServiceUnavailable{});
      }
    }
    if (!head_ || body_.empty()) return JSONRequestResult::failure(HTTPSQueryError::InvalidResponse{});
    return JSONRequestResult::success(ConductorJSONResponse{.body = std::move(body_), .httpResponse = std::move(*head_)});
  }

 private:
  bool stop(HTTPSQueryError error) {
    error_ = std::move(error);
    body_.clear();
    return false;
  }
  bool stopCancelled() {
    cancelled_ = true;
    return false;
  }

  const std::set<std::string>& allowedHosts_;
  const std::int64_t limit_;
  const TaskHandle& cancellation_;
  std::optional<HTTPSResponseHead> head_;
  std::string body_;
  std::optional<HTTPSQueryError> error_;
  bool cancelled_ = false;
};

}  // namespace

JSONRequestResult ConductorEphemeralHTTPSClient::getJSON(std::string_view url, const std::set<std::string>& allowedHosts,
                                              std::string_view userAgent, std::int64_t maximumResponseBytes,
                                              const std::map<std::string, std::string>& additionalHeaders,
                                              const TaskHandle& cancellation) {
  if (cancellation.isCancelled()) return JSONRequestResult::cancelled();
  // Everything about the request is checked before the network is used.
  if (!isHTTPS(url)) return JSONRequestResult::failure(HTTPSQueryError::InsecureTransport{});
  if (!hostAllowed(url, allowedHosts) || maximumResponseBytes < 1)
    return JSONRequestResult::failure(HTTPSQueryError::InvalidRequest{});

  HTTPSRequest request{.url = std::string(url),
                       .headers = {{"Accept", "application/json"}, {"User-Agent", std::string(userAgent)}}};
  for (const auto& [name, value] : additionalHeaders) setField(request.headers, name, value);
  for (const auto& [name, value] : request.headers)
    if (!isHeaderName(name) || !isHeaderValue(value)) return JSONRequestResult::failure(HTTPSQueryError::InvalidRequest{});

  BodyReader reader(allowedHosts, maximumResponseBytes, cancellation);
  auto transportError = transport_.get(request, cancellation, reader);
  return reader.finish(transportError);
}

}  // namespace kiv
