#pragma once
// Whether this program may listen to the key events of the whole login session. Checking never
// prompts the user.
namespace kiv {

class InputMonitoringAccess {
 public:
  // The check's three answers. A source that cannot tell "never asked" from "refused" says
  // denied.
  enum class Status { unknown, denied, granted };

  virtual ~InputMonitoringAccess() = default;
  virtual bool isGranted() const = 0;
  virtual Status status() const { return isGranted() ? Status::granted : Status::denied; }
  // Asks for access, which may show the system's prompt; whether access was granted. Where
  // nothing can be asked, this is the check.
  virtual bool requestAccess() { return isGranted(); }
};

}  // namespace kiv
