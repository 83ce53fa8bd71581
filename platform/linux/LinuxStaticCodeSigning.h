#pragma once
// Linux has no code signatures on application bundles: no code object is ever made, so every
// signature check answers no.
#include "platform/StaticCodeSigning.h"

namespace kiv {

class LinuxStaticCodeSigning final : public StaticCodeSigning {
 public:
  std::unique_ptr<const Code> createStaticCode(const std::filesystem::path&) const override { return nullptr; }
  std::unique_ptr<const Requirement> createRequirement(std::string_view) const override { return nullptr; }
  bool checkValidity(const Code&, std::uint32_t, const Requirement&) const override { return false; }
};

}  // namespace kiv
