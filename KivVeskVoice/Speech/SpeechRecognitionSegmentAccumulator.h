#pragma once
// Joins the texts of the successive recognition segments of one session into one transcript.
// The recognizer ends a segment by itself; the caller commits it and keeps going, and every
// text produced stays within a hard bound in Unicode scalars.
#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

class SpeechRecognitionSegmentAccumulator {
 public:
  static constexpr std::int64_t maximumScalarsBound = 16000;

  // The separator is empty for Japanese and Chinese, one space otherwise; the bound is
  // clamped into 1...16000.
  SpeechRecognitionSegmentAccumulator(std::string_view localeIdentifier, std::int64_t maximumScalars);

  // Records the running segment's text and returns the whole joined text.
  std::string updatePartial(std::string_view text);
  // Closes the running segment: its text joins the committed text.
  void commitCurrentPartial();
  std::string joinedText() const;

  const std::string& separator() const { return separator_; }
  std::int64_t maximumScalars() const { return maximumScalars_; }
  const std::string& committedText() const { return committedText_; }
  const std::string& currentPartial() const { return currentPartial_; }

  friend bool operator==(const SpeechRecognitionSegmentAccumulator&,
                         const SpeechRecognitionSegmentAccumulator&) = default;

 private:
  std::string joined(std::string_view left, std::string_view right) const;

  std::string separator_;
  std::int64_t maximumScalars_;
  std::string committedText_;
  std::string currentPartial_;
};

}  // namespace kiv
