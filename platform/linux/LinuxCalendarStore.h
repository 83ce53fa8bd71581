#pragma once
// Linux desktops share no calendar service an application can write to without bringing a
// whole groupware stack, and an event kept in a private file would be one no calendar shows.
// Linux asks no calendar permission either, so this store reports write access and no default
// calendar: every creation stops there and nothing is written.
#include "platform/CalendarStore.h"

namespace kiv {

class LinuxCalendarStore final : public CalendarStore {
 public:
  AuthorizationStatus eventAuthorizationStatus() const override { return AuthorizationStatus::writeOnly; }
  void requestWriteOnlyAccessToEvents(AccessAnswer answer) override { answer(true, std::nullopt); }
  std::optional<Calendar> defaultCalendarForNewEvents() const override { return std::nullopt; }
  std::optional<PlatformError> saveEvent(const Event&, Span, bool) override {
    return PlatformError{"KivVoice.LinuxCalendarStore", 1, "No calendar service is available."};
  }
};

}  // namespace kiv
