#pragma once
// The listen-only event tap and the Input Monitoring check on X11. The tap reads XInput 2 raw
// key and button events of the whole display through the shared X input connection; a lost
// server disables it with a time-out notice, and enabling it again reconnects.
#include <set>
#include <string>
#include <string_view>

#include "platform/EventTap.h"
#include "platform/InputMonitoringAccess.h"
#include "platform/PreferencesStore.h"
#include "platform/linux/X11InputConnection.h"

namespace kiv {

// The key that stands in for the Function key, by its X keysym name ("Menu").
inline constexpr std::string_view functionKeySubstitutePreferenceKey = "voice.linux.functionKeySubstitute.v1";
inline constexpr std::string_view defaultFunctionKeySubstitute = "Menu";
// The stored keysym name when it names a key symbol, else the Menu key. It is also the key's
// name as the settings show it.
std::string functionKeySubstituteName(const PreferencesStore& preferences);

class X11EventTapFactory final : public EventTapFactory {
 public:
  // `connection` must outlive the factory and its taps.
  X11EventTapFactory(X11InputConnection& connection, std::string functionKeySubstitute = std::string(defaultFunctionKeySubstitute));

  // Absent when no X server with XInput 2.2 can be reached.
  std::unique_ptr<EventTap> createListenOnlyTap(std::uint64_t eventMask, EventTap::Callback callback) override;

  // Another key stands in for the Function key from now on (an X keysym name); enabled taps
  // let go of the old key and hold the new one at once.
  void setFunctionKeySubstitute(std::string keysymName);
  const std::string& functionKeySubstitute() const { return functionKeySubstitute_; }

 private:
  class Tap;
  void tapEnabledChanged(int delta);

  X11InputConnection& connection_;
  std::string functionKeySubstitute_;
  int enabledTaps_ = 0;
  std::set<Tap*> taps_;
};

// Granted when an X server with XInput 2.2 can be reached: there, every client may listen.
class X11InputMonitoringAccess final : public InputMonitoringAccess {
 public:
  explicit X11InputMonitoringAccess(std::string display = {}) : display_(std::move(display)) {}
  bool isGranted() const override;

 private:
  std::string display_;
};

}  // namespace kiv
