#include "platform/linux/WaylandDesktop.h"

namespace kiv {

namespace {

class SilentEventTap final : public EventTap {
 public:
  void setEnabled(bool enabled) override { enabled_ = enabled; }
  bool isEnabled() const override { return enabled_; }

 private:
  bool enabled_ = false;
};

}  // namespace

std::optional<RunningApplication> WaylandWorkspace::frontmostApplication() const {
  const auto process = focus_->focusedProcess();
  if (!process || *process < 1) return std::nullopt;
  if (others_) {
    if (auto known = others_->runningApplication(*process)) {
      known->isActive = true;
      return known;
    }
  }
  RunningApplication application;
  application.processIdentifier = *process;
  return application;
}

std::expected<HotKeyCenter::HandlerID, std::int32_t> WaylandHotKeyCenter::installEventHandler(Handler handler) {
  const HandlerID id = next_++;
  handlers_[id] = std::move(handler);
  return id;
}

std::expected<HotKeyCenter::HotKeyID, std::int32_t> WaylandHotKeyCenter::registerHotKey(std::uint32_t, std::uint32_t,
                                                                                       Identity identity) {
  const HotKeyID id = next_++;
  hotKeys_[id] = identity;
  return id;
}

std::unique_ptr<EventTap> WaylandEventTapFactory::createListenOnlyTap(std::uint64_t, EventTap::Callback) {
  return std::make_unique<SilentEventTap>();
}

}  // namespace kiv
