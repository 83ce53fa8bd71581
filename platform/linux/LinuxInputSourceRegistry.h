#pragma once
// Linux desktops have no registry in which a program could install an input-method bundle:
// their input-method frameworks load only the engines they were built or packaged with. So no
// source is ever listed, and registering, enabling or disabling answers "unimplemented".
#include "platform/InputSourceRegistry.h"

namespace kiv {

class LinuxInputSourceRegistry final : public InputSourceRegistry {
 public:
  std::int32_t registerInputSource(const std::filesystem::path&) override { return unimplementedStatus; }
  std::vector<Source> inputSources(std::string_view, bool) const override { return {}; }
  std::optional<Value> property(const Source&, Property) const override { return std::nullopt; }
  std::int32_t enable(const Source&) override { return unimplementedStatus; }
  std::int32_t disable(const Source&) override { return unimplementedStatus; }
};

}  // namespace kiv
