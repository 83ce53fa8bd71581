#pragma once
// The reader of the text selected in the application the user works in, for Context Routines.
// The coordinator captures the focused field when a spoken command starts and consumes that
// capture once, when the plan turns out to need the selected text; the text is handed out only
// while field, process and selection are still those captured.
#include "KivVeskVoice/ConductorOrchestration/ConductorSelectedTextContextError.h"

#include <expected>
#include <functional>
#include <string>

namespace kiv {

class ConductorSelectedTextContextReading {
 public:
  using CaptureCompletion = std::function<void(std::expected<void, ConductorSelectedTextContextError>)>;
  using TextCompletion = std::function<void(std::expected<std::string, ConductorSelectedTextContextError>)>;

  virtual ~ConductorSelectedTextContextReading() = default;

  // Asking the other application takes as long as it takes it to answer, so both questions
  // answer through a completion: it runs once, on the main executor, possibly before the call
  // returns, and never after the reader has gone. The answers come in the order asked.
  // Replaces any pending capture with the focused element, its process and its selection.
  virtual void captureFocusedSelectionTarget(CaptureCompletion completion) = 0;
  // Takes the pending capture (none is left behind, whatever the outcome) and answers its
  // selected text.
  virtual void consumeSelectedText(TextCompletion completion) = 0;
  // Forgets the pending capture, if any.
  virtual void clearCapturedTarget() = 0;
};

}  // namespace kiv
