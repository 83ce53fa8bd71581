#pragma once
// What the spoken-action planner needs of a local model: one action id, or "NONE", for a
// spoken request, chosen from the actions it offers.
#include "KivVeskVoice/LocalModel/Gemma4InferenceError.h"

#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

namespace kiv {

// One action the model may pick, as the prompt lists it (in the caller's order).
struct GemmaConductorAllowedAction {
  std::string id;
  std::string title;
  std::string target;

  friend bool operator==(const GemmaConductorAllowedAction&, const GemmaConductorAllowedAction&) = default;
};

class GemmaConductorActionSelecting {
 public:
  virtual ~GemmaConductorActionSelecting() = default;
  // The model's cleaned answer, unchecked: matching it against the offered ids is the caller's
  // job. Blocks until the answer is ready; `cancel` stops it at the next checkpoint.
  virtual std::expected<std::string, Gemma4InferenceError> selectConductorActionID(
      const std::string& transcript, const std::string& localeIdentifier,
      const std::vector<GemmaConductorAllowedAction>& allowedActions, const std::filesystem::path& modelURL,
      std::stop_token cancel) = 0;
};

}  // namespace kiv
