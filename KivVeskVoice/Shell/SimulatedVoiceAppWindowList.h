#pragma once
// An in-memory window list that tests fill and inspect: every operation is recorded in order.
#include "KivVeskVoice/Shell/VoiceAppWindowList.h"

#include <string>
#include <vector>

namespace kiv {

class SimulatedVoiceAppWindowList final : public VoiceAppWindowList {
 public:
  std::vector<VoiceAppWindowState> windows() const override { return windows_; }
  void activateIgnoringOtherApplications() override { operations.push_back("activate"); }
  void setCollectionBehavior(std::size_t index, std::uint32_t behavior) override {
    windows_.at(index).collectionBehavior = behavior;
    operations.push_back("collection " + std::to_string(index) + " " + std::to_string(behavior));
  }
  void present(std::size_t index) override {
    auto& w = windows_.at(index);
    w.minimized = false;
    w.visible = true;
    operations.push_back("present " + std::to_string(index));
  }

  std::vector<VoiceAppWindowState>& mutableWindows() { return windows_; }
  std::vector<std::string> operations;

 private:
  std::vector<VoiceAppWindowState> windows_;
};

}  // namespace kiv
