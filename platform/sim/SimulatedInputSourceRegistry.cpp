#include "platform/sim/SimulatedInputSourceRegistry.h"

#include "platform/Bundle.h"

namespace kiv {

namespace {

std::optional<std::string> text(const SimulatedInputSourceRegistry::Properties& properties,
                                InputSourceRegistry::Property key) {
  auto it = properties.find(key);
  if (it == properties.end() || !std::holds_alternative<std::string>(it->second)) return std::nullopt;
  return std::get<std::string>(it->second);
}

}  // namespace

std::int32_t SimulatedInputSourceRegistry::registerInputSource(const std::filesystem::path& bundleURL) {
  registeredBundles.push_back(bundleURL);
  if (registerStatus != 0) return registerStatus;
  auto bundle = Bundle::atPath(bundleURL);
  const Json* id = bundle.objectForInfoDictionaryKey("TISInputSourceID");
  if (!id || !id->is_string() || find(id->get<std::string>())) return 0;
  Properties properties{{Property::inputSourceID, id->get<std::string>()},
                        {Property::isEnableCapable, true},
                        {Property::isEnabled, false}};
  if (auto bundleID = bundle.bundleIdentifier()) properties[Property::bundleID] = *bundleID;
  const Json* type = bundle.objectForInfoDictionaryKey("InputMethodType");
  properties[Property::category] = std::string(type && *type == "palette" ? paletteCategory
                                                                          : "TISCategoryKeyboardInputSource");
  addSource(std::move(properties));
  return 0;
}

std::vector<InputSourceRegistry::Source> SimulatedInputSourceRegistry::inputSources(std::string_view inputSourceID,
                                                                                    bool includeAllInstalled) const {
  std::vector<Source> found;
  for (const auto& [handle, properties] : sources_) {
    if (text(properties, Property::inputSourceID) != inputSourceID) continue;
    auto enabled = properties.find(Property::isEnabled);
    bool isEnabled = enabled != properties.end() && enabled->second == Value(true);
    if (includeAllInstalled || isEnabled) found.push_back(Source{handle});
  }
  return found;
}

std::optional<InputSourceRegistry::Value> SimulatedInputSourceRegistry::property(const Source& source,
                                                                                 Property key) const {
  auto it = sources_.find(source.handle);
  if (it == sources_.end()) return std::nullopt;
  auto value = it->second.find(key);
  if (value == it->second.end()) return std::nullopt;
  return value->second;
}

std::int32_t SimulatedInputSourceRegistry::enable(const Source& source) {
  ++enableCalls;
  if (enableStatus != 0) return enableStatus;
  sources_.at(source.handle)[Property::isEnabled] = true;
  return 0;
}

std::int32_t SimulatedInputSourceRegistry::disable(const Source& source) {
  ++disableCalls;
  if (disableStatus != 0) return disableStatus;
  sources_.at(source.handle)[Property::isEnabled] = false;
  return 0;
}

InputSourceRegistry::Source SimulatedInputSourceRegistry::addSource(Properties properties) {
  Source source{nextHandle_++};
  sources_[source.handle] = std::move(properties);
  return source;
}

SimulatedInputSourceRegistry::Properties* SimulatedInputSourceRegistry::find(std::string_view inputSourceID) {
  for (auto& [handle, properties] : sources_)
    if (text(properties, Property::inputSourceID) == inputSourceID) return &properties;
  return nullptr;
}

}  // namespace kiv
