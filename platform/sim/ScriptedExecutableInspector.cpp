#include "platform/sim/ScriptedExecutableInspector.h"

namespace kiv {

ScriptedExecutableInspector::Item ScriptedExecutableInspector::systemProgram(const std::filesystem::path& path,
                                                                             std::string identifier) {
  Item item;
  item.resolvedPath = path;
  item.attributes = Attributes{FileType::regular, 0, 0755};
  item.mountPoint = "/";
  item.readOnlyVolume = true;
  item.platformSigned = true;
  item.signingIdentifier = std::move(identifier);
  return item;
}

const ScriptedExecutableInspector::Item* ScriptedExecutableInspector::find(const std::filesystem::path& path) const {
  if (const auto it = items_.find(path); it != items_.end()) return &it->second;
  for (const auto& [key, item] : items_)
    if (item.resolvedPath == path) return &item;
  return nullptr;
}

std::optional<std::filesystem::path> ScriptedExecutableInspector::resolvedPath(const std::filesystem::path& path) const {
  const Item* item = find(path);
  if (!item) return std::nullopt;
  return item->resolvedPath;
}

std::optional<ExecutableInspector::Attributes> ScriptedExecutableInspector::attributes(
    const std::filesystem::path& path) const {
  const Item* item = find(path);
  return item ? item->attributes : std::nullopt;
}

std::optional<std::filesystem::path> ScriptedExecutableInspector::volumeMountPoint(
    const std::filesystem::path& path) const {
  const Item* item = find(path);
  return item ? item->mountPoint : std::nullopt;
}

std::optional<bool> ScriptedExecutableInspector::isOnReadOnlyVolume(const std::filesystem::path& path) const {
  const Item* item = find(path);
  return item ? item->readOnlyVolume : std::nullopt;
}

bool ScriptedExecutableInspector::hasPlatformSignature(const std::filesystem::path& path,
                                                       std::string_view identifier,
                                                       std::string_view requirement) const {
  requirementsAsked.emplace_back(requirement);
  const Item* item = find(path);
  return item && item->platformSigned && item->signingIdentifier == identifier;
}

}  // namespace kiv
