#pragma once
// Which catalog actions can run on this desktop now: the one rule behind the Conductor pane's
// rows and every count of available actions. An application action runs when the desktop has a
// trusted counterpart of its application, the file search when the file manager takes search
// requests; song matching has no service on Linux. Asked again at each call: installing an
// application or changing a default shows at the next look.
#include "conductorcore/ConductorActionDefinition.h"
#include "platform/Workspace.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace kiv::ConductorActionAvailability {

enum class Unavailability {
  noCounterpart,
  untrustedCounterpart,
  noFileSearch,
  noSongRecognition,
};

struct Availability {
  // None when the action can run.
  std::optional<Unavailability> unavailability;
  // For an application action whose counterpart was found: the name it shows.
  std::optional<std::string> counterpartName;
  bool runs() const { return !unavailability; }
  friend bool operator==(const Availability&, const Availability&) = default;
};

Availability of(const ConductorActionDefinition& action, const Workspace& workspace);
bool runsOnThisDesktop(const ConductorActionDefinition& action, const Workspace& workspace);
// The actions of the catalog that can run here.
std::size_t runnableCount(std::span<const ConductorActionDefinition> catalog, const Workspace& workspace);
// The built-in actions that can run here.
std::size_t runnableBuiltInActionCount(const Workspace& workspace);

}  // namespace kiv::ConductorActionAvailability
