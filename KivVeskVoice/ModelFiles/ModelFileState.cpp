#include "KivVeskVoice/ModelFiles/ModelFileState.h"

#include "common/Overloaded.h"

namespace kiv {

std::string describe(const ModelFileState& state) {
  using S = ModelFileState;
  return std::visit(Overloaded{
                        [](const S::Downloading& s) {
                          return "downloading(" + std::to_string(s.received) + "/" + std::to_string(s.total) + ")";
                        },
                        [](const S::Failed& s) { return "failed(" + s.message + ")"; },
                        [](const S::NotInstalled&) { return std::string("notInstalled"); },
                        [](const S::Checking&) { return std::string("checking"); },
                        [](const S::Verifying&) { return std::string("verifying"); },
                        [](const S::Ready&) { return std::string("ready"); },
                    },
                    state.value);
}

}  // namespace kiv
