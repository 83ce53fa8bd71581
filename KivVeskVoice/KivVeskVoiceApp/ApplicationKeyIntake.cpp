#include "KivVeskVoice/KivVeskVoiceApp/ApplicationKeyIntake.h"

#include "common/Logger.h"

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

void takeKeyRequests(ApplicationInstanceChannel::Requests& requests, ApplicationKeyRelay& relay,
                     VoiceAppControlling& controller) {
  for (std::size_t i = 0; i < requests.keys.size() && i < requests.answers.size(); ++i) {
    const ApplicationKeyCommand& command = requests.keys[i];
    auto& answer = requests.answers[i];
    if (answer.senderGone()) {
      logSenderGone(command, "received");
      continue;
    }
    if (auto refusal = relay.refusal(command, ApplicationKeyCommand::now())) {
      answer.refuse(refusal->answer);
      continue;
    }
    if (!answer.confirm()) {
      logSenderGone(command, "confirming");
      continue;
    }
    relay.apply(command, controller);
  }
}

}  // namespace kiv
