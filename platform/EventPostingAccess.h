#pragma once
// Whether this process may post synthetic keyboard events to other applications.
namespace kiv {

class EventPostingAccess {
 public:
  virtual ~EventPostingAccess() = default;
  virtual bool mayPostEvents() const = 0;
};

}  // namespace kiv
