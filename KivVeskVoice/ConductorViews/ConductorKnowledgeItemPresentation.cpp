#include "KivVeskVoice/ConductorViews/ConductorKnowledgeItemPresentation.h"

#include "KivVeskVoice/ConductorViews/ConductorDateText.h"
#include "common/TextUnits.h"
#include "platform/URLComponents.h"
#include "textcore/VoiceL10n.h"

#include <unicode/uchar.h>

namespace kiv {

std::string ConductorKnowledgeItemPresentation::cleanedPublisher(std::string_view candidate) {
  std::string joined;
  std::string word;
  auto flush = [&] {
    if (word.empty()) return;
    if (!joined.empty()) joined += ' ';
    joined += word;
    word.clear();
  };
  for (std::size_t pos = 0; pos < candidate.size();) {
    const std::size_t start = pos;
    const char32_t scalar = decodeScalar(candidate, pos);
    if (u_isUWhiteSpace(static_cast<UChar32>(scalar)))
      flush();
    else
      word.append(candidate.substr(start, pos - start));
  }
  flush();
  return std::string(prefixScalars(joined, maximumPublisherScalars));
}

std::optional<std::string> ConductorKnowledgeItemPresentation::metadata(const KnowledgeSearchItem& item,
                                                                        KnowledgeSearchOutput::Kind kind,
                                                                        std::string_view fallbackPublisher,
                                                                        std::string_view localeIdentifier,
                                                                        std::string_view timeZoneIdentifier) {
  std::optional<std::string> host;
  if (auto parts = URLComponents::parse(item.url.absoluteString())) host = parts->host;
  std::string publisher;
  for (const std::optional<std::string_view> candidate :
       {item.publisher ? std::optional<std::string_view>(*item.publisher) : std::nullopt,
        host ? std::optional<std::string_view>(*host) : std::nullopt,
        std::optional<std::string_view>(fallbackPublisher)}) {
    if (!candidate) continue;
    publisher = cleanedPublisher(*candidate);
    if (!publisher.empty()) break;
  }

  if (kind != KnowledgeSearchOutput::Kind::latestNews) {
    if (publisher.empty()) return std::nullopt;
    return publisher;
  }
  const std::string date =
      item.publishedAt
          ? VoiceL10n::format("Published %@",
                              ConductorDateText::format(*item.publishedAt, ConductorDateStyle::medium,
                                                        ConductorDateStyle::shortStyle, localeIdentifier,
                                                        timeZoneIdentifier))
          : VoiceL10n::lookup("Publication time unavailable");
  if (publisher.empty()) return date;
  return publisher + " · " + date;
}

}  // namespace kiv
