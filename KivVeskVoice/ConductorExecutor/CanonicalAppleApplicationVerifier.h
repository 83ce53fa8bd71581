#pragma once
// Turns a bundle identifier into the one allowed application: only the eight applications of
// the table, only where the system finds them at their canonical path (links resolved), and
// only when their code satisfies the table's requirement. The answer is the table's own
// location, never the one the system reported.
//
// Linux has no bundle identifiers and no signed bundles: the default resolver finds nothing
// and the default signature check answers no. The executor on Linux verifies the desktop's
// counterparts of these applications instead (DesktopCounterpartVerifier).
#include "platform/StaticCodeSigning.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kiv {

class CanonicalAppleApplicationVerifying {
 public:
  virtual ~CanonicalAppleApplicationVerifying() = default;
  // The canonical file URL of the application, or none.
  virtual std::optional<std::string> verifiedApplicationURL(std::string_view bundleIdentifier) const = 0;
};

class CanonicalAppleApplicationVerifier final : public CanonicalAppleApplicationVerifying {
 public:
  // The file URL at which the system finds the application with this identifier.
  using ResolveApplicationURL = std::function<std::optional<std::string>(std::string_view bundleIdentifier)>;
  // Whether the application at the URL is correctly signed as the one with this identifier.
  using ValidateCodeSignature = std::function<bool(std::string_view applicationURL, std::string_view bundleIdentifier)>;

  struct Definition {
    std::string bundleIdentifier;
    std::string canonicalPath;
    std::string requirementText;
  };

  // Both operations default as on Linux (see above).
  explicit CanonicalAppleApplicationVerifier(ResolveApplicationURL resolveApplicationURL = defaultResolveApplicationURL(),
                                             ValidateCodeSignature validateCodeSignature = defaultValidateCodeSignature());

  std::optional<std::string> verifiedApplicationURL(std::string_view bundleIdentifier) const override;

  static ResolveApplicationURL defaultResolveApplicationURL();
  static ValidateCodeSignature defaultValidateCodeSignature();
  // The table's requirement for the identifier, checked with these static code services; no
  // table entry answers no. `codeSigning` must outlive the operation.
  static ValidateCodeSignature signatureCheck(const StaticCodeSigning& codeSigning);

  // The allowed applications, in the order they are compared.
  static std::span<const Definition> definitions();
  // The first entry whose identifier equals this one exactly (letter case counts).
  static const Definition* definition(std::string_view bundleIdentifier);

  // The path of a file URL, standardized (dot segments removed) with its symbolic links
  // resolved; components that do not exist are kept as they are. None when the text is not a
  // file URL with an absolute path, or when the links loop.
  static std::optional<std::string> resolvedFilePath(std::string_view fileURL);

 private:
  ResolveApplicationURL resolveApplicationURL_;
  ValidateCodeSignature validateCodeSignature_;
};

}  // namespace kiv
