#pragma once
// Linux has no on-device language model of the system. This one says so for every locale, and
// an answer asked of it anyway is the unavailable error: no text is ever sent anywhere else.
#include "platform/SystemLanguageModel.h"

namespace kiv {

class LinuxSystemLanguageModel final : public SystemLanguageModel {
 public:
  bool isAvailable() const override { return false; }
  bool supportsLocale(std::string_view) const override { return false; }
  Answer respond(const std::string&, const std::string&, const SystemLanguageModelOptions&,
                 std::stop_token) override {
    return std::unexpected(unavailableError());
  }
};

}  // namespace kiv
