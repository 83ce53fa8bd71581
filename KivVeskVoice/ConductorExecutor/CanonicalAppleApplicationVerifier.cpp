#include "KivVeskVoice/ConductorExecutor/CanonicalAppleApplicationVerifier.h"

#include "KivVeskVoice/ConductorExecutor/CatalogApplicationCodeSignatureValidator.h"
#include "KivVeskVoice/ConductorExecutor/ConductorFileURL.h"
#include "platform/linux/LinuxStaticCodeSigning.h"

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <utility>
#include <vector>

namespace kiv {

namespace {

namespace fs = std::filesystem;

// As many links as the kernel follows in one lookup.
constexpr int maximumLinksFollowed = 40;

std::string appleRequirement(std::string_view bundleIdentifier) {
  return "anchor apple and identifier \"" + std::string(bundleIdentifier) + "\"";
}

std::vector<CanonicalAppleApplicationVerifier::Definition> makeDefinitions() {
  const std::string telegramRequirement =
      "(anchor apple generic and certificate leaf[field.1.2.840.113635.100.6.1.9] exists or anchor apple generic "
      "and certificate 1[field.1.2.840.113635.100.6.2.6] exists and certificate "
      "leaf[field.1.2.840.113635.100.6.1.13] exists and certificate leaf[subject.OU] = \"6N38VWS5BX\") and "
      "identifier \"ru.keepcoder.Telegram\"";
  const std::pair<std::string, std::string> apple[] = {
      {"com.apple.finder", "/System/Library/CoreServices/Finder.app"},
      {"com.apple.iCal", "/System/Applications/Calendar.app"},
      {"com.apple.mail", "/System/Applications/Mail.app"},
      {"com.apple.MobileSMS", "/System/Applications/Messages.app"},
      {"com.apple.Safari", "/Applications/Safari.app"},
      {"com.apple.Music", "/System/Applications/Music.app"},
      {"com.apple.systempreferences", "/System/Applications/System Settings.app"},
  };
  std::vector<CanonicalAppleApplicationVerifier::Definition> definitions;
  for (const auto& [identifier, path] : apple) definitions.push_back({identifier, path, appleRequirement(identifier)});
  definitions.push_back({"ru.keepcoder.Telegram", "/Applications/Telegram.app", telegramRequirement});
  return definitions;
}

// Each link met on the way is replaced by its target, relative targets read from the link's
// folder; the first component that does not exist ends the walk, and it and the rest stay as
// written. A link whose target is missing is still followed, as the path names that target.
std::optional<fs::path> resolvingSymbolicLinks(const fs::path& absolute) {
  std::deque<fs::path> pending(absolute.begin(), absolute.end());
  pending.pop_front();  // the root
  fs::path resolved = "/";
  int linksFollowed = 0;
  while (!pending.empty()) {
    const fs::path component = pending.front();
    pending.pop_front();
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      resolved = resolved.parent_path();
      continue;
    }
    const fs::path candidate = resolved / component;
    struct stat status {};
    if (::lstat(candidate.c_str(), &status) != 0) {
      resolved = candidate;
      for (const auto& rest : pending) resolved /= rest;
      break;
    }
    if (!S_ISLNK(status.st_mode)) {
      resolved = candidate;
      continue;
    }
    if (++linksFollowed > maximumLinksFollowed) return std::nullopt;
    std::error_code error;
    const fs::path target = fs::read_symlink(candidate, error);
    if (error) return std::nullopt;
    std::vector<fs::path> targetComponents(target.begin(), target.end());
    if (target.is_absolute()) {
      resolved = "/";
      targetComponents.erase(targetComponents.begin());
    }
    pending.insert(pending.begin(), targetComponents.begin(), targetComponents.end());
  }
  return resolved;
}

}  // namespace

CanonicalAppleApplicationVerifier::CanonicalAppleApplicationVerifier(ResolveApplicationURL resolveApplicationURL,
                                                                     ValidateCodeSignature validateCodeSignature)
    : resolveApplicationURL_(std::move(resolveApplicationURL)),
      validateCodeSignature_(std::move(validateCodeSignature)) {}

CanonicalAppleApplicationVerifier::ResolveApplicationURL CanonicalAppleApplicationVerifier::defaultResolveApplicationURL() {
  return [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
}

CanonicalAppleApplicationVerifier::ValidateCodeSignature CanonicalAppleApplicationVerifier::defaultValidateCodeSignature() {
  static const LinuxStaticCodeSigning codeSigning;
  return signatureCheck(codeSigning);
}

CanonicalAppleApplicationVerifier::ValidateCodeSignature CanonicalAppleApplicationVerifier::signatureCheck(
    const StaticCodeSigning& codeSigning) {
  return [&codeSigning](std::string_view applicationURL, std::string_view bundleIdentifier) {
    const Definition* entry = definition(bundleIdentifier);
    return entry != nullptr &&
           CatalogApplicationCodeSignatureValidator::validate(applicationURL, entry->requirementText, codeSigning);
  };
}

std::span<const CanonicalAppleApplicationVerifier::Definition> CanonicalAppleApplicationVerifier::definitions() {
  static const std::vector<Definition> table = makeDefinitions();
  return table;
}

const CanonicalAppleApplicationVerifier::Definition* CanonicalAppleApplicationVerifier::definition(
    std::string_view bundleIdentifier) {
  const auto table = definitions();
  const auto found = std::ranges::find(table, bundleIdentifier, &Definition::bundleIdentifier);
  return found == table.end() ? nullptr : &*found;
}

std::optional<std::string> CanonicalAppleApplicationVerifier::resolvedFilePath(std::string_view fileURL) {
  const auto path = ConductorFileURL::path(fileURL);
  if (!path) return std::nullopt;
  const auto resolved = resolvingSymbolicLinks(fs::path(*path).lexically_normal());
  if (!resolved) return std::nullopt;
  std::string text = resolved->lexically_normal().string();
  if (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return text;
}

std::optional<std::string> CanonicalAppleApplicationVerifier::verifiedApplicationURL(
    std::string_view bundleIdentifier) const {
  const Definition* entry = definition(bundleIdentifier);
  if (!entry) return std::nullopt;
  const auto resolvedURL = resolveApplicationURL_(bundleIdentifier);
  if (!resolvedURL) return std::nullopt;
  const auto resolvedPath = resolvedFilePath(*resolvedURL);
  if (!resolvedPath) return std::nullopt;

  std::string canonicalURL = ConductorFileURL::directoryURL(entry->canonicalPath);
  const auto canonicalPath = resolvedFilePath(canonicalURL);
  if (!canonicalPath || *canonicalPath != *resolvedPath) return std::nullopt;
  if (!validateCodeSignature_(canonicalURL, entry->bundleIdentifier)) return std::nullopt;
  return canonicalURL;
}

}  // namespace kiv
