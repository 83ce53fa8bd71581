#include "KivVeskVoice/ConductorExecutor/DesktopCounterpartVerifier.h"

#include "common/Logger.h"

namespace kiv {

namespace {

const Logger& log() {
  static const Logger logger("ApplicationVerifier");
  return logger;
}

}  // namespace

std::optional<std::string> DesktopCounterpartVerifier::verifiedApplicationURL(std::string_view bundleIdentifier) const {
  const auto* entry = CanonicalAppleApplicationVerifier::definition(bundleIdentifier);
  if (!entry) return std::nullopt;
  auto counterpart = workspace_.applicationCounterpart(bundleIdentifier);
  if (!counterpart) {
    log().notice("event=application_blocked bundle=%s reason=%s", entry->bundleIdentifier.c_str(),
                 counterpart.error() == CounterpartRefusal::noCounterpart ? "no_counterpart" : "untrusted_entry");
    return std::nullopt;
  }
  return std::move(counterpart->entryURL);
}

}  // namespace kiv
