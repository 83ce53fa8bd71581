#pragma once
// The publisher and date line under one knowledge item of a query result card.
#include "KivVeskVoice/ConductorContracts/ConductorQueryOutput.h"

#include <optional>
#include <string>
#include <string_view>

namespace kiv {

struct ConductorKnowledgeItemPresentation {
  ConductorKnowledgeItemPresentation() = delete;

  // The most publisher texts are cut to, in Unicode scalars, without an ellipsis.
  static constexpr std::size_t maximumPublisherScalars = 120;

  // Pure. The publisher is the first of the item's `publisher`, its URL's host and
  // `fallbackPublisher` that is not empty once its white space (Unicode White_Space: the
  // no-break space counts, the zero-width space does not) is collapsed to single spaces and
  // trimmed, cut to 120 scalars. Latest news gets "publisher · Published <date>" (the date in
  // medium date and short time of `localeIdentifier` and `timeZoneIdentifier`, or
  // "Publication time unavailable"), the date text alone without a publisher. Facts and web
  // results get the publisher alone, never a date, and no line at all without a publisher.
  static std::optional<std::string> metadata(const KnowledgeSearchItem& item, KnowledgeSearchOutput::Kind kind,
                                             std::string_view fallbackPublisher, std::string_view localeIdentifier,
                                             std::string_view timeZoneIdentifier);

  // A publisher candidate cleaned as above; empty when nothing is left.
  static std::string cleanedPublisher(std::string_view candidate);
};

}  // namespace kiv
