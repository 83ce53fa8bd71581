#pragma once
// A transport that answers each GET from a script, for the logic's tests. Every request is
// recorded, and so is every body chunk the receiver took, so a test can see where a transfer
// stopped. Like the real transport it checks the cancellation before the head and before each
// chunk, and stops with `cancelled` once it is set.
#include "platform/HTTPSTransport.h"

#include <cstddef>
#include <deque>
#include <functional>

namespace kiv {

struct ScriptedHTTPSExchange {
  // None: the transfer fails with `error` before any head.
  std::optional<HTTPSResponseHead> head;
  std::vector<std::string> chunks;
  // After the last chunk: the transfer fails this way instead of ending.
  std::optional<HTTPSTransportError> error;
  // Run on the transferring thread after the head was delivered, and after chunk `i` was
  // delivered; tests cancel from here.
  std::function<void()> afterHead;
  std::function<void(std::size_t)> afterChunk;

  // A 200 answer with these header fields and body chunks; the final URL is the request's.
  static ScriptedHTTPSExchange answer(int status, HTTPHeaderFields fields, std::vector<std::string> chunks);
  static ScriptedHTTPSExchange failure(HTTPSTransportErrorCode code);
};

class ScriptedHTTPSTransport final : public HTTPSTransport {
 public:
  // Exchanges are used in order; once they run out, every request fails before its head.
  void enqueue(ScriptedHTTPSExchange exchange) { script_.push_back(std::move(exchange)); }

  std::optional<HTTPSTransportError> get(const HTTPSRequest& request, const TaskHandle& cancellation,
                                         HTTPSTransportReceiver& receiver) override;

  const std::vector<HTTPSRequest>& requests() const { return requests_; }
  // Body chunks the receiver was handed, over all requests.
  std::size_t deliveredChunks() const { return deliveredChunks_; }

 private:
  std::deque<ScriptedHTTPSExchange> script_;
  std::vector<HTTPSRequest> requests_;
  std::size_t deliveredChunks_ = 0;
};

}  // namespace kiv
