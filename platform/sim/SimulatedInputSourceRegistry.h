#pragma once
// An input-source registry that the test drives. Registering a bundle adds one source made
// from the bundle's information ("TISInputSourceID", "CFBundleIdentifier", a palette category
// when "InputMethodType" is "palette"), enable-capable and not enabled; registering it again
// keeps the source as it is. A test can also add sources of its own with any properties, and
// script the status of each operation, which then changes nothing.
#include "platform/InputSourceRegistry.h"

#include <map>

namespace kiv {

class SimulatedInputSourceRegistry final : public InputSourceRegistry {
 public:
  using Properties = std::map<Property, Value>;

  std::int32_t registerInputSource(const std::filesystem::path& bundleURL) override;
  std::vector<Source> inputSources(std::string_view inputSourceID, bool includeAllInstalled) const override;
  std::optional<Value> property(const Source& source, Property key) const override;
  std::int32_t enable(const Source& source) override;
  std::int32_t disable(const Source& source) override;

  Source addSource(Properties properties);
  // The properties of the source, or of the only source with this identifier.
  Properties* find(std::string_view inputSourceID);

  std::int32_t registerStatus = 0;
  std::int32_t enableStatus = 0;
  std::int32_t disableStatus = 0;
  std::vector<std::filesystem::path> registeredBundles;
  int enableCalls = 0;
  int disableCalls = 0;

 private:
  std::map<std::uint64_t, Properties> sources_;
  std::uint64_t nextHandle_ = 1;
};

}  // namespace kiv
