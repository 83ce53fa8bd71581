#pragma once
// The reader of the text selected in the application the user works in, for Context Routines.
// The coordinator captures the focused field when a spoken command starts and consumes that
// capture once, when the plan turns out to need the selected text; the text is handed out only
// while field, process and selection are still those captured.
#include "KivVeskVoice/ConductorOrchestration/ConductorSelectedTextContextError.h"

#include <expected>
#include <string>

namespace kiv {

class ConductorSelectedTextContextReading {
 public:
  virtual ~ConductorSelectedTextContextReading() = default;

  // Replaces any pending capture with the focused element, its process and its selection.
  virtual std::expected<void, ConductorSelectedTextContextError> captureFocusedSelectionTarget() = 0;
  // Takes the pending capture (none is left behind, whatever the outcome) and returns its
  // selected text.
  virtual std::expected<std::string, ConductorSelectedTextContextError> consumeSelectedText() = 0;
  // Forgets the pending capture, if any.
  virtual void clearCapturedTarget() = 0;
};

}  // namespace kiv
