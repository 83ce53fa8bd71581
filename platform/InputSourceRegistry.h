#pragma once
// The desktop's registry of input sources: keyboard layouts and input-method programs that the
// user can turn on. A program registers the bundle that provides a source, finds it by its
// source identifier, reads its properties and enables or disables it. Statuses are the
// platform's 32-bit result codes: 0 is success.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv {

class InputSourceRegistry {
 public:
  // A source as the registry lists it; meaningful only to the registry that listed it.
  struct Source {
    std::uint64_t handle = 0;
    friend bool operator==(const Source&, const Source&) = default;
  };
  enum class Property { inputSourceID, bundleID, category, isEnableCapable, isEnabled };
  // A property holds a text or a Boolean; its kind is the registry's, so callers check it.
  using Value = std::variant<std::string, bool>;

  // The category of a palette input source, one that sits beside the keyboard layout.
  static constexpr std::string_view paletteCategory = "TISCategoryPaletteInputSource";
  // "unimplemented": the registry cannot do what was asked.
  static constexpr std::int32_t unimplementedStatus = -4;

  virtual ~InputSourceRegistry() = default;
  // Registers the input sources of the bundle folder.
  virtual std::int32_t registerInputSource(const std::filesystem::path& bundleURL) = 0;
  // The sources with this source identifier: the enabled ones, or with `includeAllInstalled`
  // every installed one.
  virtual std::vector<Source> inputSources(std::string_view inputSourceID, bool includeAllInstalled) const = 0;
  // None when the source does not have the property.
  virtual std::optional<Value> property(const Source& source, Property key) const = 0;
  virtual std::int32_t enable(const Source& source) = 0;
  virtual std::int32_t disable(const Source& source) = 0;
};

}  // namespace kiv
