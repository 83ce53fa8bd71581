#pragma once
#include "platform/EventPostingAccess.h"

namespace kiv {

// Allowed at first; the test turns it off. Counts the queries.
class SimulatedEventPostingAccess : public EventPostingAccess {
 public:
  void setAllowed(bool allowed) { allowed_ = allowed; }
  // A desktop without synthetic events at all; it may not post either.
  void setUnavailable(bool unavailable) { unavailable_ = unavailable; }
  bool isAvailable() const override { return !unavailable_; }
  // A desktop that grants posting by desktop entry (KWin), not to this program.
  void setAwaitingDesktopEntryGrant(bool awaiting) {
    unavailable_ = awaiting;
    awaitingGrant_ = awaiting;
  }
  bool awaitsDesktopEntryGrant() const override { return awaitingGrant_; }
  // A program that takes each paste keystroke twice.
  void setPasteArrivesTwice(std::int32_t processIdentifier) { twice_ = processIdentifier; }
  bool pasteArrivesTwice(std::int32_t processIdentifier) const override {
    return twice_ != 0 && processIdentifier == twice_;
  }
  bool mayPostEvents() const override {
    ++queries_;
    return allowed_ && !unavailable_;
  }
  int queryCount() const { return queries_; }

 private:
  bool allowed_ = true;
  bool unavailable_ = false;
  bool awaitingGrant_ = false;
  std::int32_t twice_ = 0;
  mutable int queries_ = 0;
};

}  // namespace kiv
