#pragma once
// The user's languages as the locale environment gives them: LANGUAGE for the preferred
// list, LC_ALL, LC_MESSAGES or LANG for the current locale.
#include "platform/SystemLocale.h"

#include <functional>
#include <optional>
#include <string_view>

namespace kiv {

class LinuxSystemLocale : public SystemLocale {
 public:
  using Environment = std::function<std::optional<std::string>(std::string_view name)>;

  LinuxSystemLocale();  // reads the process environment
  explicit LinuxSystemLocale(Environment environment) : environment_(std::move(environment)) {}

  std::vector<std::string> preferredLanguages() const override;
  std::string currentIdentifier() const override;

 private:
  std::optional<std::string> localeSetting() const;
  Environment environment_;
};

}  // namespace kiv
