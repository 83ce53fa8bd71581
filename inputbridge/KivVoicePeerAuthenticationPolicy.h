#pragma once
// Decides from code-identity facts alone whether the process at the other end of a bridge
// connection is the genuine partner program of the same user. In production the partner is the
// one of the same install: the peer runs the very file (device and inode) of the partner that
// each program finds beside itself, with the code hash its manifest records, and both programs'
// files can be changed only by root or, in a copy of the user's, by the user. (This system has
// no signing authority, so a team identifier proves nothing that the install's ownership does
// not.) In the local QA mode (the "KivVoiceAdHocQAMode" information key) the partner is pinned
// to one copy by its code hash and executable path instead.
#include "inputbridge/KivVoiceCodeIdentity.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// Where the QA mode expects the application. Only a test build of the helper moves it, into its
// own test tree.
#ifndef KIV_LOCAL_QA_APPLICATION_PATH
#define KIV_LOCAL_QA_APPLICATION_PATH "/Applications/KivVoice.app"
#endif

namespace kiv {

// How the helper recognises the application.
struct KivVoicePeerAuthenticationMode {
  struct AdHocLocalQA {
    std::string expectedApplicationPath;
    friend bool operator==(const AdHocLocalQA&, const AdHocLocalQA&) = default;
  };
  struct Production {
    friend bool operator==(const Production&, const Production&) = default;
  };
  std::variant<AdHocLocalQA, Production> value = Production{};
  friend bool operator==(const KivVoicePeerAuthenticationMode&, const KivVoicePeerAuthenticationMode&) = default;
};

// How the application recognises the helper.
struct KivVoiceCompanionAuthenticationMode {
  struct AdHocLocalQA {
    std::string expectedCompanionPath;
    friend bool operator==(const AdHocLocalQA&, const AdHocLocalQA&) = default;
  };
  struct Production {
    friend bool operator==(const Production&, const Production&) = default;
  };
  std::variant<AdHocLocalQA, Production> value = Production{};
  friend bool operator==(const KivVoiceCompanionAuthenticationMode&,
                         const KivVoiceCompanionAuthenticationMode&) = default;
};

enum class KivVoicePeerAuthenticationError {
  wrongUser,
  invalidCompanionIdentity,
  invalidApplicationIdentity,
  invalidCompanionPeerIdentity,
  invalidPeerIdentity,
  missingInstalledPartner,
  unprotectedInstall,
  notTheInstalledPartner,
  missingStaticQAIdentity,
  qaCodeHashMismatch,
  qaExecutablePathMismatch,
};

struct KivVoicePeerAuthenticationPolicy {
  using Error = KivVoicePeerAuthenticationError;
  static constexpr std::string_view applicationBundleIdentifier = "com.kivvoice.app";
  static constexpr std::string_view companionBundleIdentifier = "com.kivvoice.inputmethod";
  static constexpr std::string_view localQAApplicationPath = KIV_LOCAL_QA_APPLICATION_PATH;

  // The helper's decision about a connecting process. `staticApplication` is the application
  // read from disk: in production the one of the helper's own install, in the QA mode the
  // pinned copy.
  static std::expected<void, Error> authenticate(const KivVoiceCodeIdentity& peer,
                                                 const KivVoiceCodeIdentity& companion,
                                                 const std::optional<KivVoiceCodeIdentity>& staticApplication,
                                                 std::uint32_t expectedUserIdentifier,
                                                 const KivVoicePeerAuthenticationMode& mode);

  // The application's decision about the process it connected to; `staticCompanion` is the
  // helper read from disk, as above.
  static std::expected<void, Error> authenticateCompanion(
      const KivVoiceCodeIdentity& peer, const KivVoiceCodeIdentity& application,
      const std::optional<KivVoiceCodeIdentity>& staticCompanion, std::uint32_t expectedUserIdentifier,
      const KivVoiceCompanionAuthenticationMode& mode);

  // Where each program finds its partner in an install, from its own executable's path (links
  // resolved). The helper lies inside the application's bundle:
  //   <Name>.app/Contents/MacOS/<Name>
  //   <Name>.app/Contents/Helpers/KivVoiceInputMethod.app/Contents/MacOS/KivVoiceInputMethod
  // None when the path is not laid out so (a helper copied anywhere else has no application).
  static std::optional<std::filesystem::path> applicationOfInstalledCompanion(
      const std::filesystem::path& companionExecutable);
  static std::optional<std::filesystem::path> companionOfInstalledApplication(
      const std::filesystem::path& applicationExecutable);

  // The string without surrounding white space and line breaks; none when nothing is left.
  static std::optional<std::string> normalized(const std::optional<std::string>& value);
  // Whether `path` (symbolic links resolved) lies below the bundle's Contents folder.
  static bool isDescendant(const std::string& path, const std::string& bundlePath);
};

}  // namespace kiv
