#pragma once
// A geocoder whose answers the test scripts per address text; an address without a script is
// answered with an error. It records every address asked for. Answers come at once on the
// asking thread unless the test holds them; answerHeld() then gives them later.
#include "platform/PlaceGeocoder.h"

#include <map>
#include <mutex>
#include <vector>

namespace kiv {

class ScriptedPlaceGeocoder final : public PlaceGeocoder {
 public:
  using Reply = std::expected<std::vector<Placemark>, PlatformError>;
  static PlatformError unscriptedError() { return PlatformError{"ScriptedPlaceGeocoder", 8, "No result."}; }

  void script(const std::string& address, Reply reply);
  void setHoldsAnswers(bool holds);
  // Answers every held request in order; returns how many were answered.
  std::size_t answerHeld();

  std::vector<std::string> requests() const;

  void geocodeAddressString(const std::string& address, Answer answer) override;

 private:
  Reply replyFor(const std::string& address) const;  // with the lock held

  mutable std::mutex mutex_;
  std::map<std::string, Reply> replies_;
  bool holds_ = false;
  std::vector<std::pair<Answer, Reply>> held_;
  std::vector<std::string> requests_;
};

}  // namespace kiv
