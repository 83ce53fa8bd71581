#include "platform/sim/SimulatedSystemLanguageModel.h"

namespace kiv {

void SimulatedSystemLanguageModel::setAvailable(bool available) {
  std::lock_guard lock(mutex_);
  available_ = available;
}

void SimulatedSystemLanguageModel::setSupportedLocales(std::set<std::string, std::less<>> identifiers) {
  std::lock_guard lock(mutex_);
  locales_ = std::move(identifiers);
}

void SimulatedSystemLanguageModel::setAnswer(Answer answer) {
  setResponder([answer = std::move(answer)](const Request&, std::stop_token) { return answer; });
}

void SimulatedSystemLanguageModel::setResponder(Responder responder) {
  std::lock_guard lock(mutex_);
  responder_ = std::move(responder);
}

std::vector<SimulatedSystemLanguageModel::Request> SimulatedSystemLanguageModel::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int SimulatedSystemLanguageModel::cancelledRequestCount() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

bool SimulatedSystemLanguageModel::isAvailable() const {
  std::lock_guard lock(mutex_);
  return available_;
}

bool SimulatedSystemLanguageModel::supportsLocale(std::string_view localeIdentifier) const {
  std::lock_guard lock(mutex_);
  return locales_.contains(localeIdentifier);
}

SystemLanguageModel::Answer SimulatedSystemLanguageModel::respond(const std::string& instructions,
                                                                  const std::string& prompt,
                                                                  const SystemLanguageModelOptions& options,
                                                                  std::stop_token cancel) {
  Request request{instructions, prompt, options};
  Responder responder;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (!available_) return std::unexpected(unavailableError());
    responder = responder_;
  }
  // The responder runs unlocked: it may block until the caller cancels.
  Answer answer = cancel.stop_requested() ? std::unexpected(cancelledError())
                  : responder ? responder(request, cancel)
                              : std::unexpected(PlatformError{std::string(errorDomain), unscriptedErrorCode,
                                                              "No answer was scripted."});
  if (cancel.stop_requested()) {
    std::lock_guard lock(mutex_);
    ++cancelled_;
  }
  return answer;
}

}  // namespace kiv
