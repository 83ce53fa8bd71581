#pragma once
// The platform's static code services: a code object for a signed bundle on disk, a code
// requirement compiled from its text, and a check of the code's signature against the
// requirement. Linux signs no application bundles, so there no code object is ever made.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

namespace kiv {

class StaticCodeSigning {
 public:
  // Flags of the validity check.
  static constexpr std::uint32_t checkAllArchitectures = 1u << 0;
  static constexpr std::uint32_t strictValidate = 1u << 4;

  class Code {
   public:
    virtual ~Code() = default;
  };
  class Requirement {
   public:
    virtual ~Requirement() = default;
  };

  virtual ~StaticCodeSigning() = default;
  // None when no code object can be made for the path.
  virtual std::unique_ptr<const Code> createStaticCode(const std::filesystem::path& path) const = 0;
  // None when the text does not compile.
  virtual std::unique_ptr<const Requirement> createRequirement(std::string_view text) const = 0;
  // Whether the code's signature is valid under `flags` and satisfies the requirement. Both
  // objects come from this same service.
  virtual bool checkValidity(const Code& code, std::uint32_t flags, const Requirement& requirement) const = 0;
};

}  // namespace kiv
