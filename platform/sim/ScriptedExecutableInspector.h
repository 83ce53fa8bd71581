#pragma once
// An inspector that answers what the test set, for one path at a time: each answer can be
// changed alone to show which check refuses. Unset paths lead nowhere.
#include "platform/ExecutableInspector.h"

#include <map>
#include <vector>
#include <string>

namespace kiv {

class ScriptedExecutableInspector final : public ExecutableInspector {
 public:
  struct Item {
    std::filesystem::path resolvedPath;
    std::optional<Attributes> attributes;
    std::optional<std::filesystem::path> mountPoint;
    std::optional<bool> readOnlyVolume;
    bool platformSigned = false;
    std::string signingIdentifier;  // the identifier the signature carries
  };

  // The system's own program at `path`, as it should be: a root-owned 0755 file on the
  // read-only root volume, signed by the platform with `identifier`.
  static Item systemProgram(const std::filesystem::path& path, std::string identifier);

  Item& item(const std::filesystem::path& path) { return items_[path]; }

  std::optional<std::filesystem::path> resolvedPath(const std::filesystem::path& path) const override;
  std::optional<Attributes> attributes(const std::filesystem::path& path) const override;
  std::optional<std::filesystem::path> volumeMountPoint(const std::filesystem::path& path) const override;
  std::optional<bool> isOnReadOnlyVolume(const std::filesystem::path& path) const override;
  bool hasPlatformSignature(const std::filesystem::path& path, std::string_view identifier,
                            std::string_view requirement) const override;

  // The requirements asked about, in order.
  mutable std::vector<std::string> requirementsAsked;

 private:
  const Item* find(const std::filesystem::path& path) const;
  // Answers are looked up by the path asked about; the resolved path answers for the item.
  std::map<std::filesystem::path, Item> items_;
};

}  // namespace kiv
