#pragma once
// The application verifier the executor uses on Linux. Linux has no bundle identifiers and no
// signed bundles; in their place each of the eight allowed applications has a counterpart on
// the desktop (the default mail program for Mail, the default file manager for Finder, …), and
// only a desktop entry the system installed is accepted, as only a correctly signed application
// is on macOS. The answer is the entry's file URL, which the workspace opens by launching it.
#include "KivVeskVoice/ConductorExecutor/CanonicalAppleApplicationVerifier.h"
#include "platform/Workspace.h"

namespace kiv {

class DesktopCounterpartVerifier final : public CanonicalAppleApplicationVerifying {
 public:
  // `workspace` must outlive this.
  explicit DesktopCounterpartVerifier(const Workspace& workspace) : workspace_(workspace) {}

  // None for an identifier outside the allowed applications (letter case counts), for one
  // without a counterpart here, and for an untrusted counterpart; the reason is logged.
  std::optional<std::string> verifiedApplicationURL(std::string_view bundleIdentifier) const override;

 private:
  const Workspace& workspace_;
};

}  // namespace kiv
