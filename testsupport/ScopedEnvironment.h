#pragma once
// Sets environment variables for a scope and gives each its old value (or absence) back.
#include <map>
#include <optional>
#include <string>

namespace kiv::testing {

class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ~ScopedEnvironment() { restore(); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  // None unsets the variable.
  void set(const std::string& name, const std::optional<std::string>& value);
  // Every variable set so far gets its old value back now.
  void restore();

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace kiv::testing
