#include "KivVeskVoice/Shell/VoiceRecognitionLanguagePickerModel.h"

#include "textcore/SafetyText.h"
#include "textcore/TextFolding.h"
#include "textcore/VoiceL10n.h"

#include <algorithm>

namespace kiv {

namespace {

// Folds once and searches in the folded text, so only the query's folding is shared.
bool foldedContains(std::string_view text, const std::string& foldedQuery) {
  return foldForComparison(text).find(foldedQuery) != std::string::npos;
}

bool matches(const VoiceLocaleOption& option, const std::string& foldedQuery, std::string_view locale) {
  // The first hit decides; a row is kept or not, so the order only saves work. Without a
  // localization key the localized name is the name in the user's locale, asked of ICU once.
  std::string localized = option.localizedName(locale);
  if (foldedContains(localized, foldedQuery)) return true;
  if (option.displayKey && foldedContains(option.name(locale), foldedQuery)) return true;
  return foldedContains(option.name(option.id), foldedQuery) || foldedContains(option.englishName, foldedQuery) ||
         foldedContains(option.id, foldedQuery) || foldedContains(option.whisperCode, foldedQuery);
}

bool contains(const std::vector<std::string>& list, const std::string& id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

}  // namespace

VoiceRecognitionLanguagePickerModel::VoiceRecognitionLanguagePickerModel(std::string currentLocaleIdentifier)
    : locale_(std::move(currentLocaleIdentifier)) {}

void VoiceRecognitionLanguagePickerModel::openFixedLanguageChooser() {
  editingPreferences_ = false;
  query_.clear();
  isPresented_ = true;
}

void VoiceRecognitionLanguagePickerModel::openPreferencesEditor() {
  editingPreferences_ = true;
  query_.clear();
  isPresented_ = true;
}

VoiceRecognitionLanguagePickerModel::Options VoiceRecognitionLanguagePickerModel::filteredOptions(
    std::string_view query, std::string_view currentLocaleIdentifier) {
  const auto& table = VoiceLocaleOption::supported();
  Options out;
  out.reserve(table.size());
  std::string_view trimmed = safety_text::trimWhitespaceAndNewlines(query);
  if (trimmed.empty()) {
    for (const auto& option : table) out.push_back(&option);
    return out;
  }
  const std::string folded = foldForComparison(trimmed);
  for (const auto& option : table)
    if (matches(option, folded, currentLocaleIdentifier)) out.push_back(&option);
  return out;
}

std::optional<VoiceRecognitionLanguageChange> VoiceRecognitionLanguagePickerModel::select(
    const VoiceLocaleOption& option, const VoiceRecognitionLanguageValues& values) {
  if (!editingPreferences_) {
    isPresented_ = false;
    return VoiceRecognitionLanguageChange{option.id, std::nullopt};
  }
  std::vector<std::string> preferred = values.preferredInputLanguages;
  if (contains(preferred, option.id)) {
    std::erase(preferred, option.id);
  } else if (preferred.size() >= VoiceInputLanguageModes::maximumPreferences) {
    return std::nullopt;
  } else {
    preferred.push_back(option.id);
  }
  return VoiceRecognitionLanguageChange{std::nullopt, std::move(preferred)};
}

std::optional<VoiceRecognitionLanguageChange> VoiceRecognitionLanguagePickerModel::submit(
    const VoiceRecognitionLanguageValues& values) {
  Options rows = filteredOptions();
  if (rows.empty()) return std::nullopt;
  return select(*rows.front(), values);
}

bool VoiceRecognitionLanguagePickerModel::isSelected(const VoiceLocaleOption& option,
                                                     const VoiceRecognitionLanguageValues& values) const {
  if (editingPreferences_) return contains(values.preferredInputLanguages, option.id);
  return option.id == values.selectedLanguageIdentifier;
}

bool VoiceRecognitionLanguagePickerModel::isRowDisabled(const VoiceLocaleOption& option,
                                                        const VoiceRecognitionLanguageValues& values) const {
  return editingPreferences_ && !isSelected(option, values) &&
         values.preferredInputLanguages.size() >= VoiceInputLanguageModes::maximumPreferences;
}

std::string VoiceRecognitionLanguagePickerModel::chooserTitle() const {
  return VoiceL10n::lookup(editingPreferences_ ? "Choose preferred languages" : "Choose the language you speak");
}

std::optional<std::string> VoiceRecognitionLanguagePickerModel::scrollTargetOnOpen(
    const VoiceRecognitionLanguageValues& values) {
  for (const auto& option : VoiceLocaleOption::supported())
    if (option.id == values.selectedLanguageIdentifier) return option.id;
  return std::nullopt;
}

std::optional<std::string> VoiceRecognitionLanguagePickerModel::scrollTargetOnQueryChange() const {
  Options rows = filteredOptions();
  if (rows.empty()) return std::nullopt;
  return rows.front()->id;
}

std::string VoiceRecognitionLanguagePickerModel::preferencesSummary(
    const std::vector<std::string>& preferredInputLanguages, std::string_view currentLocaleIdentifier) {
  std::string out;
  for (const auto& identifier : preferredInputLanguages) {
    auto option = VoiceLocaleOption::option(identifier);
    if (!option) continue;
    if (!out.empty()) out += " \u00B7 ";
    out += option->localizedName(currentLocaleIdentifier);
  }
  return out;
}

std::optional<VoiceDetectedLanguageLines> VoiceRecognitionLanguagePickerModel::detectedLanguageLines(
    const VoiceRecognitionLanguageValues& values, std::string_view currentLocaleIdentifier) {
  if (!values.detectedInputLanguageIdentifier) return std::nullopt;
  auto option = VoiceLocaleOption::option(*values.detectedInputLanguageIdentifier);
  if (!option) return std::nullopt;
  VoiceDetectedLanguageLines lines;
  lines.detected = VoiceL10n::format("Last detected language: %@", option->localizedName(currentLocaleIdentifier));
  if (values.detectedLanguageNeedsReview)
    lines.warning = VoiceL10n::lookup(
        "Short or uncertain speech. If the language is wrong, choose Fixed language and record again.");
  return lines;
}

namespace VoiceRecognitionLanguagePickerTexts {
std::string modeLabel() { return VoiceL10n::lookup("Language detection"); }
std::string recognitionLanguageLabel() { return VoiceL10n::lookup("Recognition language"); }
std::string choosePreferredLanguages() { return VoiceL10n::lookup("Choose preferred languages"); }
std::string preferencesNote() {
  return VoiceL10n::lookup(
      "Choose up to 8 languages. Other languages may still be detected when the audio clearly supports them.");
}
std::string searchPlaceholder() { return VoiceL10n::lookup("Search languages"); }
std::string done() { return VoiceL10n::lookup("Done"); }
std::string noMatch() { return VoiceL10n::lookup("No matching language"); }
std::string footnote() {
  return VoiceL10n::lookup(
      "99 input languages with Whisper. Accuracy varies by language. AI formatting and Conductor have separate "
      "language support.");
}
std::string useWhisper() { return VoiceL10n::lookup("Use Whisper for multilingual input"); }
}  // namespace VoiceRecognitionLanguagePickerTexts

namespace VoiceRecognitionLanguagePickerIdentifiers {
std::string row(const VoiceLocaleOption& option) { return std::string(button) + "." + option.id; }
}  // namespace VoiceRecognitionLanguagePickerIdentifiers

}  // namespace kiv
