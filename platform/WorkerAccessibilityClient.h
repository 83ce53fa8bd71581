#pragma once
// The accessibility service for callers on other threads, when every question must be asked on
// one worker thread (the one its library dispatches on): each call runs there, and the caller
// waits for it; on the main thread the wait runs the worker's calls to the main thread
// meanwhile (see MainThreadCalls). On the worker itself a call runs at once. The waits are the
// service's own: each question is bounded by its messaging time-out.
#include "common/Executor.h"
#include "common/MainThreadCalls.h"
#include "platform/AccessibilityClient.h"

#include <functional>
#include <optional>
#include <memory>

namespace kiv {

class WorkerAccessibilityClient final : public AccessibilityClient {
 public:
  // All must outlive this. `onWorker` tells whether the caller runs on the worker.
  WorkerAccessibilityClient(AccessibilityClient& client, Executor& worker, std::function<bool()> onWorker,
                            MainThreadCalls& mainCalls)
      : client_(client), worker_(worker), onWorker_(std::move(onWorker)), mainCalls_(mainCalls) {}

  AccessibilityElement systemWideElement() override {
    return ask<AccessibilityElement>([this] { return client_.systemWideElement(); });
  }
  AccessibilityElement applicationElement(std::int32_t processIdentifier) override {
    return ask<AccessibilityElement>([&] { return client_.applicationElement(processIdentifier); });
  }
  std::expected<std::int32_t, std::int32_t> processIdentifier(const AccessibilityElement& element) override {
    return ask<std::expected<std::int32_t, std::int32_t>>([&] { return client_.processIdentifier(element); });
  }
  bool isEqual(const AccessibilityElement& a, const AccessibilityElement& b) const override {
    return const_cast<WorkerAccessibilityClient*>(this)->ask<bool>([&] { return client_.isEqual(a, b); });
  }
  AccessibilityRead copyAttribute(const AccessibilityElement& element, std::string_view attribute) override {
    return ask<AccessibilityRead>([&] { return client_.copyAttribute(element, attribute); });
  }
  AccessibilityRead copyParameterizedAttribute(const AccessibilityElement& element, std::string_view attribute,
                                               const AccessibilityValue& parameter) override {
    return ask<AccessibilityRead>([&] { return client_.copyParameterizedAttribute(element, attribute, parameter); });
  }
  std::expected<bool, std::int32_t> isAttributeSettable(const AccessibilityElement& element,
                                                        std::string_view attribute) override {
    return ask<std::expected<bool, std::int32_t>>([&] { return client_.isAttributeSettable(element, attribute); });
  }
  std::int32_t setAttribute(const AccessibilityElement& element, std::string_view attribute,
                            const AccessibilityValue& value) override {
    return ask<std::int32_t>([&] { return client_.setAttribute(element, attribute, value); });
  }
  std::int32_t setMessagingTimeout(const AccessibilityElement& element, float seconds) override {
    return ask<std::int32_t>([&] { return client_.setMessagingTimeout(element, seconds); });
  }
  void setQuestionDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) override {
    ask<bool>([&] {
      client_.setQuestionDeadline(deadline);
      return true;
    });
  }
  bool isProcessTrusted() override {
    return ask<bool>([this] { return client_.isProcessTrusted(); });
  }
  bool requestTrust() override {
    return ask<bool>([this] { return client_.requestTrust(); });
  }

 private:
  template <class T>
  T ask(const std::function<T()>& question) {
    if (onWorker_()) return question();
    std::optional<T> answer;
    mainCalls_.runOn(worker_, [&] { answer.emplace(question()); });
    return std::move(*answer);
  }

  AccessibilityClient& client_;
  Executor& worker_;
  std::function<bool()> onWorker_;
  MainThreadCalls& mainCalls_;
};

}  // namespace kiv
