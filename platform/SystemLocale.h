#pragma once
// The user's language settings: the preferred languages in order and the current locale.
#include <string>
#include <vector>

namespace kiv {

class SystemLocale {
 public:
  virtual ~SystemLocale() = default;
  // Language identifiers such as "de-DE", most preferred first; may be empty.
  virtual std::vector<std::string> preferredLanguages() const = 0;
  // The identifier of the current locale, such as "de_DE".
  virtual std::string currentIdentifier() const = 0;
};

}  // namespace kiv
