#pragma once
// Whether this program may listen to the key events of the whole login session. Checking never
// prompts the user.
namespace kiv {

class InputMonitoringAccess {
 public:
  virtual ~InputMonitoringAccess() = default;
  virtual bool isGranted() const = 0;
};

}  // namespace kiv
