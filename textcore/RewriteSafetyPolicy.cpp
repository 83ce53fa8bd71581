#include "textcore/RewriteSafetyPolicy.h"

#include <algorithm>
#include <cmath>

namespace kiv {
namespace {

double clampRatio(double value, double low, double high, double fallback) {
  if (!std::isfinite(value)) return fallback;
  return std::clamp(value, low, high);
}

}  // namespace

RewriteSafetyPolicy::Configuration::Configuration(std::int64_t maxInputScalars,
                                                  double minimumRetentionRatio,
                                                  double maximumExpansionRatio,
                                                  std::int64_t maximumAbsoluteExpansionScalars,
                                                  std::int64_t maxReportedViolations)
    : maxInputScalars_(std::clamp<std::int64_t>(maxInputScalars, 1, 100000)),
      minimumRetentionRatio_(clampRatio(minimumRetentionRatio, 0.0, 1.0, 0.2)),
      maximumExpansionRatio_(clampRatio(maximumExpansionRatio, 1.0, 4.0, 1.35)),
      maximumAbsoluteExpansionScalars_(std::clamp<std::int64_t>(maximumAbsoluteExpansionScalars, 0, 1024)),
      maxReportedViolations_(std::clamp<std::int64_t>(maxReportedViolations, 1, 1024)) {}

}  // namespace kiv
