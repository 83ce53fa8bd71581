#pragma once
// The card that edits one multi-line text preference: what it shows besides the text itself.
// The card only counts: the owner of the value enforces its limit, so a text at or beyond the
// maximum looks like any other.
#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

// The caller's inputs, texts already localized (the symbol name is not a text).
struct VoiceTextPreferenceSectionValues {
  std::string title;             // also the editor's accessibility label
  std::string description;       // also the editor's accessibility hint
  std::string systemImage;
  std::string badge;
  std::string placeholder;       // example content while the text is empty
  std::string limitDescription;
  std::int64_t maximumScalars = 0;
  friend bool operator==(const VoiceTextPreferenceSectionValues&, const VoiceTextPreferenceSectionValues&) = default;
};

struct VoiceTextPreferenceSectionModel {
  std::string counterText;                // "12 / 2000 scalars"
  std::string counterAccessibilityLabel;  // "12 of 2000 Unicode scalars used"
  // Only a text of zero length shows the example; spaces and line ends hide it.
  bool showsPlaceholder = true;
  bool editorIsEnabled = true;
  friend bool operator==(const VoiceTextPreferenceSectionModel&, const VoiceTextPreferenceSectionModel&) = default;

  // Counts Unicode scalars, not characters, UTF-16 units or bytes.
  static VoiceTextPreferenceSectionModel make(std::string_view text, std::int64_t maximumScalars, bool isDisabled);
};

}  // namespace kiv
