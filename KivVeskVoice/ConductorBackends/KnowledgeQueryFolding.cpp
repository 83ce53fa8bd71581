#include "KivVeskVoice/ConductorBackends/KnowledgeQueryFolding.h"

#include "KivVeskVoice/ConductorBackends/RegexText.h"
#include "textcore/TextFolding.h"

#include <unicode/locid.h>

namespace kiv {

icu::UnicodeString caseAndWidthFolded(std::string_view utf8) {
  icu::UnicodeString folded =
      foldForComparison(RegexText::utf16(utf8), FoldingScope{.diacritics = false, .width = true});
  folded.toLower(icu::Locale("en_US_POSIX"));
  return folded;
}

}  // namespace kiv
