#include "KivVeskVoice/Usage/VoiceUsageSnapshot.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace kiv {
namespace {

using OrderedJson = nlohmann::ordered_json;

const OrderedJson* member(const OrderedJson& object, const char* name) {
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// A JSON integer within int64; nlohmann keeps integers above int64 as unsigned and those
// beyond 64 bits as floating point, so both count as the wrong type here.
std::optional<std::int64_t> exactInteger(const OrderedJson* value) {
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) {
    auto u = value->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  return std::nullopt;
}

std::optional<double> number(const OrderedJson* value) {
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

bool countInRange(std::int64_t n) { return n >= 0 && n <= VoiceUsageSnapshot::kMaximumCount; }

bool secondsInRange(double s) {
  return std::isfinite(s) && s >= 0 && s <= VoiceUsageSnapshot::kMaximumSeconds;
}

}  // namespace

bool VoiceUsageSnapshot::isValid() const {
  return version == kCurrentVersion && countInRange(completedDictations) && countInRange(totalWords) &&
         countInRange(totalCharacters) && secondsInRange(estimatedSavedSeconds) &&
         secondsInRange(totalWorkflowSeconds);
}

std::string VoiceUsageSnapshot::encoded() const {
  OrderedJson json = OrderedJson::object();
  json["version"] = version;
  json["completedDictations"] = completedDictations;
  json["totalWords"] = totalWords;
  json["totalCharacters"] = totalCharacters;
  json["estimatedSavedSeconds"] = estimatedSavedSeconds;
  json["totalWorkflowSeconds"] = totalWorkflowSeconds;
  return json.dump();
}

std::optional<VoiceUsageSnapshot> VoiceUsageSnapshot::decode(std::string_view text) {
  auto json = OrderedJson::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  auto version = exactInteger(member(json, "version"));
  auto dictations = exactInteger(member(json, "completedDictations"));
  auto words = exactInteger(member(json, "totalWords"));
  auto characters = exactInteger(member(json, "totalCharacters"));
  auto saved = number(member(json, "estimatedSavedSeconds"));
  auto workflow = number(member(json, "totalWorkflowSeconds"));
  if (!version || !dictations || !words || !characters || !saved || !workflow) return std::nullopt;
  return VoiceUsageSnapshot{*version, *dictations, *words, *characters, *saved, *workflow};
}

}  // namespace kiv
