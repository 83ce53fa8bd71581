#include "platform/sim/ScriptedHTTPSTransport.h"

namespace kiv {

ScriptedHTTPSExchange ScriptedHTTPSExchange::answer(int status, HTTPHeaderFields fields,
                                                    std::vector<std::string> chunks) {
  ScriptedHTTPSExchange exchange;
  exchange.head = HTTPSResponseHead{.statusCode = status, .headerFields = std::move(fields), .finalURL = std::nullopt};
  exchange.chunks = std::move(chunks);
  return exchange;
}

ScriptedHTTPSExchange ScriptedHTTPSExchange::failure(HTTPSTransportErrorCode code) {
  ScriptedHTTPSExchange exchange;
  exchange.error = HTTPSTransportError{.code = code, .description = "scripted"};
  return exchange;
}

std::optional<HTTPSTransportError> ScriptedHTTPSTransport::get(const HTTPSRequest& request,
                                                               const TaskHandle& cancellation,
                                                               HTTPSTransportReceiver& receiver) {
  requests_.push_back(request);
  const HTTPSTransportError cancelled{.code = HTTPSTransportErrorCode::cancelled, .description = "cancelled"};
  if (script_.empty()) return HTTPSTransportError{.code = HTTPSTransportErrorCode::failed, .description = "no script"};
  ScriptedHTTPSExchange exchange = std::move(script_.front());
  script_.pop_front();
  if (cancellation.isCancelled()) return cancelled;
  if (!exchange.head) return exchange.error;
  HTTPSResponseHead head = *exchange.head;
  if (!head.finalURL) head.finalURL = request.url;
  bool proceed = receiver.didReceiveHead(head);
  if (exchange.afterHead) exchange.afterHead();
  if (!proceed) return std::nullopt;
  for (std::size_t i = 0; i < exchange.chunks.size(); ++i) {
    if (cancellation.isCancelled()) return cancelled;
    ++deliveredChunks_;
    proceed = receiver.didReceiveData(exchange.chunks[i]);
    if (exchange.afterChunk) exchange.afterChunk(i);
    if (!proceed) return std::nullopt;
  }
  if (cancellation.isCancelled()) return cancelled;
  return exchange.error;
}

}  // namespace kiv
