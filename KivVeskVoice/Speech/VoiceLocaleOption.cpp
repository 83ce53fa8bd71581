#include "KivVeskVoice/Speech/VoiceLocaleOption.h"

#include "platform/SystemLocale.h"
#include "textcore/VoiceL10n.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace kiv {
namespace {

struct Row {
  std::string_view id;
  std::string_view englishName;
  std::string_view whisperCode;  // empty: the language part of the id
};

// The first seven rows carry a display key equal to their English name.
constexpr std::size_t kKeyedRows = 7;

constexpr std::array<Row, 99> kRows = {{
    {"ja-JP", "Japanese", ""},       {"en-US", "English", ""},        {"zh-CN", "Simplified Chinese", ""},
    {"ko-KR", "Korean", ""},         {"de-DE", "German", ""},         {"fr-FR", "French", ""},
    {"es-ES", "Spanish", ""},        {"ru-RU", "Russian", ""},        {"pt-BR", "Portuguese", ""},
    {"tr-TR", "Turkish", ""},        {"pl-PL", "Polish", ""},         {"ca-ES", "Catalan", ""},
    {"nl-NL", "Dutch", ""},          {"ar-SA", "Arabic", ""},         {"sv-SE", "Swedish", ""},
    {"it-IT", "Italian", ""},        {"id-ID", "Indonesian", ""},     {"hi-IN", "Hindi", ""},
    {"fi-FI", "Finnish", ""},        {"vi-VN", "Vietnamese", ""},     {"he-IL", "Hebrew", ""},
    {"uk-UA", "Ukrainian", ""},      {"el-GR", "Greek", ""},          {"ms-MY", "Malay", ""},
    {"cs-CZ", "Czech", ""},          {"ro-RO", "Romanian", ""},       {"da-DK", "Danish", ""},
    {"hu-HU", "Hungarian", ""},      {"ta-IN", "Tamil", ""},          {"nb-NO", "Norwegian", "no"},
    {"th-TH", "Thai", ""},           {"ur-PK", "Urdu", ""},           {"hr-HR", "Croatian", ""},
    {"bg-BG", "Bulgarian", ""},      {"lt-LT", "Lithuanian", ""},     {"la", "Latin", ""},
    {"mi-NZ", "Maori", ""},          {"ml-IN", "Malayalam", ""},      {"cy-GB", "Welsh", ""},
    {"sk-SK", "Slovak", ""},         {"te-IN", "Telugu", ""},         {"fa-IR", "Persian", ""},
    {"lv-LV", "Latvian", ""},        {"bn-BD", "Bengali", ""},        {"sr-RS", "Serbian", ""},
    {"az-AZ", "Azerbaijani", ""},    {"sl-SI", "Slovenian", ""},      {"kn-IN", "Kannada", ""},
    {"et-EE", "Estonian", ""},       {"mk-MK", "Macedonian", ""},     {"br-FR", "Breton", ""},
    {"eu-ES", "Basque", ""},         {"is-IS", "Icelandic", ""},      {"hy-AM", "Armenian", ""},
    {"ne-NP", "Nepali", ""},         {"mn-MN", "Mongolian", ""},      {"bs-BA", "Bosnian", ""},
    {"kk-KZ", "Kazakh", ""},         {"sq-AL", "Albanian", ""},       {"sw-KE", "Swahili", ""},
    {"gl-ES", "Galician", ""},       {"mr-IN", "Marathi", ""},        {"pa-IN", "Punjabi", ""},
    {"si-LK", "Sinhala", ""},        {"km-KH", "Khmer", ""},          {"sn-ZW", "Shona", ""},
    {"yo-NG", "Yoruba", ""},         {"so-SO", "Somali", ""},         {"af-ZA", "Afrikaans", ""},
    {"oc-FR", "Occitan", ""},        {"ka-GE", "Georgian", ""},       {"be-BY", "Belarusian", ""},
    {"tg-TJ", "Tajik", ""},          {"sd-PK", "Sindhi", ""},         {"gu-IN", "Gujarati", ""},
    {"am-ET", "Amharic", ""},        {"yi", "Yiddish", ""},           {"lo-LA", "Lao", ""},
    {"uz-UZ", "Uzbek", ""},          {"fo-FO", "Faroese", ""},        {"ht-HT", "Haitian Creole", ""},
    {"ps-AF", "Pashto", ""},         {"tk-TM", "Turkmen", ""},        {"nn-NO", "Nynorsk", ""},
    {"mt-MT", "Maltese", ""},        {"sa-IN", "Sanskrit", ""},       {"lb-LU", "Luxembourgish", ""},
    {"my-MM", "Myanmar", ""},        {"bo-CN", "Tibetan", ""},        {"fil-PH", "Tagalog", "tl"},
    {"mg-MG", "Malagasy", ""},       {"as-IN", "Assamese", ""},       {"tt-RU", "Tatar", ""},
    {"haw-US", "Hawaiian", ""},      {"ln-CD", "Lingala", ""},        {"ha-NG", "Hausa", ""},
    {"ba-RU", "Bashkir", ""},        {"jv-ID", "Javanese", "jw"},     {"su-ID", "Sundanese", ""},
}};

// Codes found in identifiers that the table knows under another code.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kLegacyCodes = {{
    {"jv", "jw"},
    {"fil", "tl"},
    {"nb", "no"},
    {"iw", "he"},
    {"in", "id"},
    {"ji", "yi"},
}};

std::string_view languagePart(std::string_view id) { return id.substr(0, id.find('-')); }

std::vector<VoiceLocaleOption> buildTable() {
  std::vector<VoiceLocaleOption> options;
  options.reserve(kRows.size());
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    const Row& row = kRows[i];
    VoiceLocaleOption option;
    option.id = row.id;
    option.englishName = row.englishName;
    if (i < kKeyedRows) option.displayKey = std::string(row.englishName);
    option.whisperCode = row.whisperCode.empty() ? std::string(languagePart(row.id)) : std::string(row.whisperCode);
    options.push_back(std::move(option));
  }
  return options;
}

}  // namespace

const std::vector<VoiceLocaleOption>& VoiceLocaleOption::supported() {
  static const std::vector<VoiceLocaleOption> table = buildTable();
  return table;
}

std::optional<VoiceLocaleOption> VoiceLocaleOption::option(std::string_view localeIdentifier) {
  std::string id(localeIdentifier);
  std::replace(id.begin(), id.end(), '_', '-');
  std::size_t begin = id.find_first_not_of('-');
  std::string code;
  if (begin != std::string::npos) code = id.substr(begin, id.find('-', begin) - begin);
  for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [found, searched] : kLegacyCodes)
    if (code == found) code = searched;
  const auto& table = supported();
  auto it = std::find_if(table.begin(), table.end(), [&](const VoiceLocaleOption& o) { return o.whisperCode == code; });
  if (it == table.end()) return std::nullopt;
  return *it;
}

std::string VoiceLocaleOption::defaultIdentifier(std::span<const std::string> preferredLanguages,
                                                 std::string_view currentLocaleIdentifier) {
  std::string_view first = preferredLanguages.empty() ? currentLocaleIdentifier : std::string_view(preferredLanguages[0]);
  if (auto found = option(first)) return found->id;
  return "en-US";
}

std::string VoiceLocaleOption::defaultIdentifier(const SystemLocale& locale) {
  return defaultIdentifier(locale.preferredLanguages(), locale.currentIdentifier());
}

std::string VoiceLocaleOption::localizedName(std::string_view currentLocaleIdentifier) const {
  if (displayKey) return VoiceL10n::lookup(*displayKey);
  return name(currentLocaleIdentifier);
}

std::string VoiceLocaleOption::localizedName(const SystemLocale& locale) const {
  return localizedName(locale.currentIdentifier());
}

std::string VoiceLocaleOption::name(std::string_view localeIdentifier) const {
  std::string code(languagePart(id));
  std::string displayLocale(localeIdentifier);
  icu::UnicodeString displayName;
  icu::Locale(code.c_str()).getDisplayLanguage(icu::Locale(displayLocale.c_str()), displayName);
  std::string result;
  displayName.toUTF8String(result);
  // ICU answers with the code itself when the locale has no name for it.
  if (result.empty() || result == code) return englishName;
  return result;
}

}  // namespace kiv
