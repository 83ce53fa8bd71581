#pragma once
// The result of one read-only action, as its producer built it at the end of a successful
// lookup. Held in memory only, never stored or encoded.
#include "KivVeskVoice/ConductorContracts/ConductorQueryOutput.h"

#include <span>

namespace kiv {

struct ConductorQueryResult {
  // The only retention a result can have: it lives in memory and goes with its holder.
  enum class Retention { ephemeral };

  ConductorQueryOutput output;
  ConductorDate generatedAt;               // the producer's clock when it built the result
  std::optional<ConductorDate> expiresAt;  // absent for a local file search
  Retention retention = Retention::ephemeral;

  // The one-line summary: the coordinator's status sentence, the overlay's detail line and
  // the body of the result card. Texts through VoiceL10n, numbers in the user's locale.
  std::string localizedSummary() const;

  // `retention` never makes two results differ.
  friend bool operator==(const ConductorQueryResult& a, const ConductorQueryResult& b) {
    return a.output == b.output && a.generatedAt == b.generatedAt && a.expiresAt == b.expiresAt;
  }
};

// The rule for the links a result carries (a song's links, a knowledge result's hand-off and
// item links): every link present has the scheme "https" in any letter case and a host.
// Absent entries are skipped; a list with no link passes. Port, user, path and query are not
// looked at.
bool urlsAreSecure(std::span<const std::optional<ConductorURL>> urls);

}  // namespace kiv
