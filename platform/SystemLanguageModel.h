#pragma once
// The system's on-device language model: whether it is there, which locales it serves, and one
// answer to a prompt under instructions. Every answer runs in a session of its own, with no
// tools, and nothing of it is kept afterwards.
#include "platform/PlatformError.h"

#include <cstdint>
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>

namespace kiv {

// How one answer is generated. No sampling mode is named: the model's own default applies.
struct SystemLanguageModelOptions {
  double temperature = 0.0;
  std::int64_t maximumResponseTokens = 0;

  friend bool operator==(const SystemLanguageModelOptions&, const SystemLanguageModelOptions&) = default;
};

class SystemLanguageModel {
 public:
  using Answer = std::expected<std::string, PlatformError>;

  static constexpr std::string_view errorDomain = "KivVoice.SystemLanguageModel";
  static constexpr std::int64_t unavailableErrorCode = 1;
  static constexpr std::int64_t cancelledErrorCode = 2;
  static PlatformError unavailableError() {
    return PlatformError{std::string(errorDomain), unavailableErrorCode, "This system has no on-device language model."};
  }
  static PlatformError cancelledError() {
    return PlatformError{std::string(errorDomain), cancelledErrorCode, "The on-device language model was stopped."};
  }
  static bool isCancellation(const PlatformError& error) {
    return error.domain == errorDomain && error.code == cancelledErrorCode;
  }

  virtual ~SystemLanguageModel() = default;

  // Both are cheap and safe from any thread. Available means the system has the model and it
  // is ready for use now.
  virtual bool isAvailable() const = 0;
  virtual bool supportsLocale(std::string_view localeIdentifier) const = 0;

  // The model's text for `prompt`, unchanged, or the model's error. Blocks until the answer
  // is complete; a stop requested on `cancel` ends it early with cancelledError().
  virtual Answer respond(const std::string& instructions, const std::string& prompt,
                         const SystemLanguageModelOptions& options, std::stop_token cancel) = 0;
};

}  // namespace kiv
