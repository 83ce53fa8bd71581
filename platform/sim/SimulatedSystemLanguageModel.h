#pragma once
// A scripted system language model for tests: the test sets whether it is available, which
// locale identifiers it supports and what it answers; it keeps every request it was given.
// Safe to use from any thread, since its callers ask it from their own queues.
#include "platform/SystemLanguageModel.h"

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kiv {

class SimulatedSystemLanguageModel final : public SystemLanguageModel {
 public:
  struct Request {
    std::string instructions;
    std::string prompt;
    SystemLanguageModelOptions options;

    friend bool operator==(const Request&, const Request&) = default;
  };
  // Computes one answer; it may wait on `cancel` to stand for a slow answer.
  using Responder = std::function<Answer(const Request&, std::stop_token cancel)>;

  static constexpr std::int64_t unscriptedErrorCode = 99;

  void setAvailable(bool available);
  // Exact identifiers, as the callers pass them ("en-US", "ja-JP").
  void setSupportedLocales(std::set<std::string, std::less<>> identifiers);
  // The same answer for every request from now on.
  void setAnswer(Answer answer);
  void setResponder(Responder responder);

  std::vector<Request> requests() const;
  // How many requests saw a stop on their token by the time they were answered.
  int cancelledRequestCount() const;

  bool isAvailable() const override;
  bool supportsLocale(std::string_view localeIdentifier) const override;
  // Unavailable: the unavailable error. A stop already requested: the cancelled error.
  // Otherwise the scripted answer; with none scripted, an error that says so.
  Answer respond(const std::string& instructions, const std::string& prompt, const SystemLanguageModelOptions& options,
                 std::stop_token cancel) override;

 private:
  mutable std::mutex mutex_;
  bool available_ = true;
  std::set<std::string, std::less<>> locales_;
  Responder responder_;
  std::vector<Request> requests_;
  int cancelled_ = 0;
};

}  // namespace kiv
