#include "KivVeskVoice/ControllerSurface/AppScenes.h"

namespace kiv::AppScenes {

std::optional<AppSceneDescriptor> descriptor(std::string_view identifier) {
  for (const auto& d : all) {
    if (d.identifier == identifier) return d;
  }
  return std::nullopt;
}

std::string windowName(std::string_view identifier, int number) {
  return std::string(identifier) + "-AppWindow-" + std::to_string(number);
}

}  // namespace kiv::AppScenes
