#include "KivVeskVoice/Speech/SpeechRecognitionSegmentAccumulator.h"

#include "KivVeskVoice/Speech/SpeechText.h"
#include "common/TextUnits.h"
#include "textcore/SafetyText.h"

#include <algorithm>

namespace kiv {

SpeechRecognitionSegmentAccumulator::SpeechRecognitionSegmentAccumulator(std::string_view localeIdentifier,
                                                                         std::int64_t maximumScalars)
    : maximumScalars_(std::clamp<std::int64_t>(maximumScalars, 1, maximumScalarsBound)) {
  std::string language = speechtext::localeLanguageCode(localeIdentifier);
  separator_ = (language == "ja" || language == "zh") ? "" : " ";
}

std::string SpeechRecognitionSegmentAccumulator::joined(std::string_view left, std::string_view right) const {
  std::string result;
  if (left.empty()) {
    result = right;
  } else if (right.empty()) {
    result = left;
  } else {
    std::string_view last = speechtext::lastCharacter(left);
    std::size_t pos = 0;
    bool leftEndsInSpace = safety_text::hasWhiteSpaceProperty(decodeScalar(last, pos));
    pos = 0;
    bool rightStartsWithSpace = safety_text::hasWhiteSpaceProperty(decodeScalar(right, pos));
    result.reserve(left.size() + separator_.size() + right.size());
    result += left;
    if (!leftEndsInSpace && !rightStartsWithSpace) result += separator_;
    result += right;
  }
  return std::string(prefixScalars(result, static_cast<std::size_t>(maximumScalars_)));
}

std::string SpeechRecognitionSegmentAccumulator::updatePartial(std::string_view text) {
  currentPartial_ = prefixScalars(text, static_cast<std::size_t>(maximumScalars_));
  return joined(committedText_, currentPartial_);
}

void SpeechRecognitionSegmentAccumulator::commitCurrentPartial() {
  committedText_ = joined(committedText_, currentPartial_);
  currentPartial_.clear();
}

std::string SpeechRecognitionSegmentAccumulator::joinedText() const {
  return joined(committedText_, currentPartial_);
}

}  // namespace kiv
