#include "testsupport/ScopedEnvironment.h"

#include <cstdlib>

namespace kiv::testing {
namespace {

void assign(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

}  // namespace

void ScopedEnvironment::set(const std::string& name, const std::optional<std::string>& value) {
  if (!saved_.contains(name)) {
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  assign(name, value);
}

void ScopedEnvironment::restore() {
  for (const auto& [name, value] : saved_) assign(name, value);
  saved_.clear();
}

}  // namespace kiv::testing
