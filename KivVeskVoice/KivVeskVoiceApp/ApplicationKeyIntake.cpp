#include "KivVeskVoice/KivVeskVoiceApp/ApplicationKeyIntake.h"

#include "common/Logger.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace kiv {

namespace {

void logSenderGone(const ApplicationKeyCommand& command, const char* when) {
  static const Logger logger("HotKeys");
  const auto key = ApplicationKeyCommand::name(command.key);
  const auto phase = ApplicationKeyCommand::name(command.phase);
  const std::uint64_t now = ApplicationKeyCommand::now();
  logger.notice("event=key_command_dropped key=%.*s phase=%.*s reason=sender_gone when=%s age_ms=%llu",
                int(key.size()), key.data(), int(phase.size()), phase.data(), when,
                static_cast<unsigned long long>(now > command.issuedAt ? (now - command.issuedAt) / 1'000'000 : 0));
}

}  // namespace

bool takeKeyRequest(const ApplicationKeyCommand& command, ApplicationInstanceChannel::KeyAnswer& answer,
                    ApplicationKeyRelay& relay) {
  if (answer.senderGone()) {
    logSenderGone(command, "received");
    return false;
  }
  if (auto refusal = relay.refusal(command, ApplicationKeyCommand::now())) {
    answer.refuse(refusal->answer);
    return false;
  }
  if (!answer.confirm()) {
    logSenderGone(command, "confirming");
    return false;
  }
  // Certain from here: the sender reports it as applied.
  relay.record(command);
  return true;
}

void takeKeyRequests(ApplicationInstanceChannel::Requests& requests, ApplicationKeyRelay& relay,
                     const std::function<void(const ApplicationKeyCommand&)>& confirmed) {
  for (std::size_t i = 0; i < requests.keys.size() && i < requests.answers.size(); ++i)
    if (takeKeyRequest(requests.keys[i], requests.answers[i], relay)) confirmed(requests.keys[i]);
}

ApplicationKeyIntake::ApplicationKeyIntake(ApplicationInstanceChannel& channel, ApplicationKeyRelay& relay,
                                           Executor& main, std::function<void(Delivery)> deliver)
    : channel_(channel), relay_(relay), main_(main), inbox_(std::make_shared<Inbox>()) {
  inbox_->deliver = std::move(deliver);
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  thread_ = std::thread([this] { run(); });
}

ApplicationKeyIntake::~ApplicationKeyIntake() {
  stopping_ = true;
  if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
  if (thread_.joinable()) thread_.join();
  // What is still posted finds nobody to deliver to.
  inbox_->deliver = nullptr;
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
}

void ApplicationKeyIntake::deliverFrom(Inbox& inbox) {
  Delivery delivery;
  {
    std::lock_guard lock(inbox.mutex);
    delivery = std::move(inbox.waiting);
    inbox.waiting = {};
  }
  if (!inbox.deliver || (delivery.reopen == 0 && delivery.received == 0 && delivery.keys.empty())) return;
  inbox.deliver(std::move(delivery));
}

void ApplicationKeyIntake::deliverWaiting() { deliverFrom(*inbox_); }

void ApplicationKeyIntake::hand(const std::function<void(Delivery&)>& add) {
  {
    std::lock_guard lock(inbox_->mutex);
    add(inbox_->waiting);
  }
  main_.post([inbox = inbox_] { deliverFrom(*inbox); });
}

void ApplicationKeyIntake::run() {
  while (!stopping_) {
    pollfd waiting[2] = {{channel_.fileDescriptor(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const int ready = ::poll(waiting, wake_[0] >= 0 ? 2 : 1, wake_[0] >= 0 ? -1 : 100);
    if (ready < 0 && errno != EINTR) break;
    if (stopping_) break;
    if (ready <= 0 || (waiting[0].revents & POLLIN) == 0) continue;
    auto requests = channel_.acceptRequests();
    if (requests.reopen > 0 || !requests.keys.empty()) {
      hand([&](Delivery& delivery) {
        delivery.reopen += requests.reopen;
        delivery.received += requests.keys.size();
      });
    }
    // Each key goes to the main thread as soon as it is confirmed, while the next one waits for
    // its sender. An ending program answers no more: the rest are closed unanswered.
    for (std::size_t i = 0; i < requests.keys.size() && i < requests.answers.size() && !stopping_; ++i) {
      if (takeKeyRequest(requests.keys[i], requests.answers[i], relay_))
        hand([&](Delivery& delivery) { delivery.keys.push_back(requests.keys[i]); });
    }
  }
}

}  // namespace kiv
