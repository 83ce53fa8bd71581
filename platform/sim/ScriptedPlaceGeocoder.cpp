#include "platform/sim/ScriptedPlaceGeocoder.h"

namespace kiv {

void ScriptedPlaceGeocoder::script(const std::string& address, Reply reply) {
  std::lock_guard lock(mutex_);
  replies_.insert_or_assign(address, std::move(reply));
}

void ScriptedPlaceGeocoder::setHoldsAnswers(bool holds) {
  std::lock_guard lock(mutex_);
  holds_ = holds;
}

std::size_t ScriptedPlaceGeocoder::answerHeld() {
  std::vector<std::pair<Answer, Reply>> held;
  {
    std::lock_guard lock(mutex_);
    held.swap(held_);
  }
  for (auto& [answer, reply] : held) answer(std::move(reply));
  return held.size();
}

std::vector<std::string> ScriptedPlaceGeocoder::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

ScriptedPlaceGeocoder::Reply ScriptedPlaceGeocoder::replyFor(const std::string& address) const {
  auto it = replies_.find(address);
  if (it == replies_.end()) return std::unexpected(unscriptedError());
  return it->second;
}

void ScriptedPlaceGeocoder::geocodeAddressString(const std::string& address, Answer answer) {
  Reply reply;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(address);
    reply = replyFor(address);
    if (holds_) {
      held_.emplace_back(std::move(answer), std::move(reply));
      return;
    }
  }
  answer(std::move(reply));
}

}  // namespace kiv
