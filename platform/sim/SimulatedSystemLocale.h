#pragma once
#include "platform/SystemLocale.h"

namespace kiv {

// Language settings a test sets directly.
class SimulatedSystemLocale : public SystemLocale {
 public:
  SimulatedSystemLocale(std::vector<std::string> preferred = {"en-US"}, std::string current = "en_US")
      : preferred_(std::move(preferred)), current_(std::move(current)) {}

  void setPreferredLanguages(std::vector<std::string> preferred) { preferred_ = std::move(preferred); }
  void setCurrentIdentifier(std::string current) { current_ = std::move(current); }

  std::vector<std::string> preferredLanguages() const override { return preferred_; }
  std::string currentIdentifier() const override { return current_; }

 private:
  std::vector<std::string> preferred_;
  std::string current_;
};

}  // namespace kiv
