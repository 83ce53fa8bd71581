#pragma once
// An accessibility client that passes every call on to another one, each through `around`, so a
// test or benchmark can time the calls or change the desktop between two of them.
#include <functional>
#include <string>
#include <string_view>

#include "platform/AccessibilityClient.h"

namespace kiv::testing {

class ForwardingAccessibilityClient : public AccessibilityClient {
 public:
  explicit ForwardingAccessibilityClient(AccessibilityClient& inner) : inner_(inner) {}

 private:
  template <class F>
  auto pass(std::string_view call, std::string_view attribute, F&& forward) -> decltype(forward()) {
    decltype(forward()) result{};
    around(call, attribute, [&] { result = forward(); });
    return result;
  }

 public:

  AccessibilityElement systemWideElement() override { return inner_.systemWideElement(); }
  AccessibilityElement applicationElement(std::int32_t process) override {
    return pass("applicationElement", {}, [&] { return inner_.applicationElement(process); });
  }
  std::expected<std::int32_t, std::int32_t> processIdentifier(const AccessibilityElement& element) override {
    return pass("processIdentifier", {}, [&] { return inner_.processIdentifier(element); });
  }
  bool isEqual(const AccessibilityElement& a, const AccessibilityElement& b) const override {
    return inner_.isEqual(a, b);
  }
  AccessibilityRead copyAttribute(const AccessibilityElement& element, std::string_view attribute) override {
    return pass("copyAttribute", attribute, [&] { return inner_.copyAttribute(element, attribute); });
  }
  AccessibilityRead copyParameterizedAttribute(const AccessibilityElement& element, std::string_view attribute,
                                               const AccessibilityValue& parameter) override {
    return pass("copyParameterizedAttribute", attribute,
                [&] { return inner_.copyParameterizedAttribute(element, attribute, parameter); });
  }
  std::expected<bool, std::int32_t> isAttributeSettable(const AccessibilityElement& element,
                                                        std::string_view attribute) override {
    return pass("isAttributeSettable", attribute, [&] { return inner_.isAttributeSettable(element, attribute); });
  }
  std::int32_t setAttribute(const AccessibilityElement& element, std::string_view attribute,
                            const AccessibilityValue& value) override {
    return pass("setAttribute", attribute, [&] { return inner_.setAttribute(element, attribute, value); });
  }
  std::int32_t setMessagingTimeout(const AccessibilityElement& element, float seconds) override {
    return inner_.setMessagingTimeout(element, seconds);
  }
  bool isProcessTrusted() override {
    return pass("isProcessTrusted", {}, [&] { return inner_.isProcessTrusted(); });
  }
  bool requestTrust() override { return inner_.requestTrust(); }
  void setQuestionDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) override {
    inner_.setQuestionDeadline(deadline);
  }

 protected:
  // Runs `forward`, which makes the call `call` (with the attribute it names, if any).
  virtual void around(std::string_view call, std::string_view attribute, const std::function<void()>& forward) {
    (void)call;
    (void)attribute;
    forward();
  }

 private:
  AccessibilityClient& inner_;
};

}  // namespace kiv::testing
