#pragma once
// Signed bundles that the test lays out: each path answers to the requirement texts it
// satisfies, and may fail strict validation. A requirement compiles unless the test lists its
// text as malformed. Every check is recorded with its flags.
#include "platform/StaticCodeSigning.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace kiv {

class SimulatedStaticCodeSigning final : public StaticCodeSigning {
 public:
  struct Bundle {
    std::set<std::string> satisfiedRequirements;
    bool passesStrictValidation = true;
  };
  struct Check {
    std::filesystem::path path;
    std::uint32_t flags = 0;
    std::string requirement;
    friend bool operator==(const Check&, const Check&) = default;
  };

  std::unique_ptr<const Code> createStaticCode(const std::filesystem::path& path) const override {
    if (!bundles.contains(path)) return nullptr;
    return std::make_unique<const SimulatedCode>(path);
  }
  std::unique_ptr<const Requirement> createRequirement(std::string_view text) const override {
    if (text.empty() || malformedRequirements.contains(std::string(text))) return nullptr;
    return std::make_unique<const SimulatedRequirement>(std::string(text));
  }
  bool checkValidity(const Code& code, std::uint32_t flags, const Requirement& requirement) const override {
    const auto& path = static_cast<const SimulatedCode&>(code).path;
    const auto& text = static_cast<const SimulatedRequirement&>(requirement).text;
    checks.push_back({path, flags, text});
    const Bundle& bundle = bundles.at(path);
    if ((flags & strictValidate) && !bundle.passesStrictValidation) return false;
    return bundle.satisfiedRequirements.contains(text);
  }

  std::map<std::filesystem::path, Bundle> bundles;
  std::set<std::string> malformedRequirements;
  mutable std::vector<Check> checks;

 private:
  struct SimulatedCode final : Code {
    explicit SimulatedCode(std::filesystem::path p) : path(std::move(p)) {}
    std::filesystem::path path;
  };
  struct SimulatedRequirement final : Requirement {
    explicit SimulatedRequirement(std::string t) : text(std::move(t)) {}
    std::string text;
  };
};

}  // namespace kiv
