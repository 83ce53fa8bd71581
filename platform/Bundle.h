#pragma once
// A program's bundle: the folder "<Name>.app" whose "Contents/MacOS/<Name>" is the program and
// whose "Contents/Info.json" holds its information properties as one JSON object (JSON keeps a
// Boolean apart from a string, which some keys depend on). Each program reads its own
// information only through its main bundle.
#include "common/CanonicalJson.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

class Bundle {
 public:
  static constexpr std::string_view infoFileName = "Info.json";
  static constexpr std::string_view bundleIdentifierKey = "CFBundleIdentifier";
  static constexpr std::size_t maximumInfoBytes = 1 << 20;

  // The bundle of the running program, found from its executable. None when the executable
  // cannot be found.
  static std::optional<Bundle> main();
  // The bundle whose main executable is `executable` (symbolic links resolved). A program that
  // does not sit in a bundle gets its own folder, with no information.
  static Bundle forExecutable(const std::filesystem::path& executable);
  // A bundle folder and its information.
  static Bundle atPath(const std::filesystem::path& bundleURL);

  const std::filesystem::path& bundleURL() const { return bundleURL_; }
  const std::filesystem::path& executableURL() const { return executableURL_; }

  // Always an object: empty when the file is missing, unreadable, too large, not JSON, or not
  // an object.
  const Json& infoDictionary() const { return info_; }
  // The value of one key, or null when absent; the caller checks its type.
  const Json* objectForInfoDictionaryKey(std::string_view key) const;
  // The "CFBundleIdentifier" value when it is a string.
  std::optional<std::string> bundleIdentifier() const;

 private:
  Bundle(std::filesystem::path bundleURL, std::filesystem::path executableURL, Json info)
      : bundleURL_(std::move(bundleURL)), executableURL_(std::move(executableURL)), info_(std::move(info)) {}

  std::filesystem::path bundleURL_;
  std::filesystem::path executableURL_;
  Json info_;
};

}  // namespace kiv
