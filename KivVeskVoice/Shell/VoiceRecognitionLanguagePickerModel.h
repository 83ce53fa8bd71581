#pragma once
// The recognition language picker without its widgets: the chooser's presentation state (open,
// search text, which of the two choosers) and every rule the picker shows or applies, over one
// reading of the session controller's language settings. The widget renders this and hands the
// writes it returns to the controller; validating and storing them is the controller's work.
#include "KivVeskVoice/Speech/NativeASREngine.h"
#include "KivVeskVoice/Speech/VoiceInputLanguageMode.h"
#include "KivVeskVoice/Speech/VoiceLocaleOption.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// What the picker reads of the session controller and its native engine manager.
struct VoiceRecognitionLanguageValues {
  VoiceInputLanguageMode inputLanguageMode = VoiceInputLanguageMode::fixed;
  std::string selectedLanguageIdentifier;
  std::vector<std::string> preferredInputLanguages;
  std::string currentLanguageName;
  std::optional<std::string> detectedInputLanguageIdentifier;
  bool detectedLanguageNeedsReview = false;
  std::string recognitionLanguageGuidance;
  bool isBusy = false;
  bool nativeASRIsWorking = false;
  NativeASREngine nativeASRSelection = NativeASREngine::standard;

  friend bool operator==(const VoiceRecognitionLanguageValues&, const VoiceRecognitionLanguageValues&) = default;
};

// A choice's write to the controller: the fixed language, or the whole preferred list.
struct VoiceRecognitionLanguageChange {
  std::optional<std::string> selectedLanguageIdentifier;
  std::optional<std::vector<std::string>> preferredInputLanguages;

  friend bool operator==(const VoiceRecognitionLanguageChange&, const VoiceRecognitionLanguageChange&) = default;
};

// The line naming the language detected last time, and the warning under it.
struct VoiceDetectedLanguageLines {
  std::string detected;
  std::optional<std::string> warning;

  friend bool operator==(const VoiceDetectedLanguageLines&, const VoiceDetectedLanguageLines&) = default;
};

class VoiceRecognitionLanguagePickerModel {
 public:
  using Options = std::vector<const VoiceLocaleOption*>;

  // Display names and the search use the user's locale, such as "de_DE".
  explicit VoiceRecognitionLanguagePickerModel(std::string currentLocaleIdentifier);

  const std::string& currentLocaleIdentifier() const { return locale_; }

  // Presentation state. Both openings clear the search and choose the chooser before they
  // open it; closing (Escape, Done, a click outside) leaves the search and the chooser as they
  // are.
  bool isPresented() const { return isPresented_; }
  const std::string& query() const { return query_; }
  bool editingPreferences() const { return editingPreferences_; }
  void openFixedLanguageChooser();
  void openPreferencesEditor();
  void close() { isPresented_ = false; }
  void setQuery(std::string query) { query_ = std::move(query); }

  // The rows for the current search, in table order.
  Options filteredOptions() const { return filteredOptions(query_, locale_); }
  // The query trimmed of white space; empty keeps every row; otherwise a row is kept when the
  // folded query occurs in one of its six folded names (its localized name, its name in the
  // user's locale and in its own language, its English name, its id, its Whisper code). No
  // ranking: kept rows stay where the table has them.
  static Options filteredOptions(std::string_view query, std::string_view currentLocaleIdentifier);

  // A click on a row. The fixed chooser sets the language and closes; the preferences editor
  // removes the language if chosen, else appends it unless eight are chosen, and stays open.
  // Nothing to write gives none.
  std::optional<VoiceRecognitionLanguageChange> select(const VoiceLocaleOption& option,
                                                       const VoiceRecognitionLanguageValues& values);
  // Return in the search field: the first row of the search, if any, as a click.
  std::optional<VoiceRecognitionLanguageChange> submit(const VoiceRecognitionLanguageValues& values);
  bool isSelected(const VoiceLocaleOption& option, const VoiceRecognitionLanguageValues& values) const;
  // With eight preferred languages only the chosen rows stay clickable in the editor.
  bool isRowDisabled(const VoiceLocaleOption& option, const VoiceRecognitionLanguageValues& values) const;

  // The chooser's title, and whether it has a Done button (the editor only).
  std::string chooserTitle() const;
  bool showsDoneButton() const { return editingPreferences_; }
  // Where the list scrolls: on opening, to the fixed language's row in both choosers (none when
  // no row has that id); on a change of the search, the first match goes to the top (none when
  // nothing matches).
  static std::optional<std::string> scrollTargetOnOpen(const VoiceRecognitionLanguageValues& values);
  std::optional<std::string> scrollTargetOnQueryChange() const;

  // The picker's column.
  static bool isEnabled(const VoiceRecognitionLanguageValues& values) {
    return !values.isBusy && !values.nativeASRIsWorking;
  }
  static bool showsFixedLanguageButton(const VoiceRecognitionLanguageValues& values) {
    return values.inputLanguageMode == VoiceInputLanguageMode::fixed;
  }
  static bool showsPreferencesSection(const VoiceRecognitionLanguageValues& values) {
    return values.inputLanguageMode == VoiceInputLanguageMode::preferred;
  }
  static bool showsUseWhisperButton(const VoiceRecognitionLanguageValues& values) {
    return values.nativeASRSelection != NativeASREngine::standard;
  }
  // The preferred languages' names joined by " · ", unknown ids left out.
  static std::string preferencesSummary(const std::vector<std::string>& preferredInputLanguages,
                                        std::string_view currentLocaleIdentifier);
  // Shown only when the detected id has an option; the warning only while it needs review.
  static std::optional<VoiceDetectedLanguageLines> detectedLanguageLines(const VoiceRecognitionLanguageValues& values,
                                                                         std::string_view currentLocaleIdentifier);

 private:
  std::string locale_;
  bool isPresented_ = false;
  std::string query_;
  bool editingPreferences_ = false;
};

// The picker's fixed texts, through the "Localizable" table, and its object names.
namespace VoiceRecognitionLanguagePickerTexts {
std::string modeLabel();               // "Language detection"
std::string recognitionLanguageLabel();  // "Recognition language"
std::string choosePreferredLanguages();  // "Choose preferred languages"
std::string preferencesNote();
std::string searchPlaceholder();  // "Search languages"
std::string done();
std::string noMatch();  // "No matching language"
std::string footnote();
std::string useWhisper();  // "Use Whisper for multilingual input"
}  // namespace VoiceRecognitionLanguagePickerTexts

namespace VoiceRecognitionLanguagePickerIdentifiers {
inline constexpr std::string_view mode = "voice.recognition.language.mode";
inline constexpr std::string_view button = "voice.recognition.language";
inline constexpr std::string_view search = "voice.recognition.language.search";
// "voice.recognition.language." followed by the option's id.
std::string row(const VoiceLocaleOption& option);
}  // namespace VoiceRecognitionLanguagePickerIdentifiers

}  // namespace kiv
