#pragma once
// Decides from code-identity facts alone whether the process at the other end of a bridge
// connection is the genuine partner program of the same user. In production both programs
// must carry the expected identifiers and one signing team; in the local QA mode (the
// "KivVoiceAdHocQAMode" information key) teams are not required and the partner is pinned
// to one installed copy by its code hash and executable path instead.
#include "inputbridge/KivVoiceCodeIdentity.h"

#include <expected>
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
  missingProductionTeam,
  teamMismatch,
  missingStaticQAIdentity,
  qaCodeHashMismatch,
  qaExecutablePathMismatch,
};

struct KivVoicePeerAuthenticationPolicy {
  using Error = KivVoicePeerAuthenticationError;
  static constexpr std::string_view applicationBundleIdentifier = "com.kivvoice.app";
  static constexpr std::string_view companionBundleIdentifier = "com.kivvoice.inputmethod";
  static constexpr std::string_view localQAApplicationPath = KIV_LOCAL_QA_APPLICATION_PATH;

  // The helper's decision about a connecting process.
  static std::expected<void, Error> authenticate(const KivVoiceCodeIdentity& peer,
                                                 const KivVoiceCodeIdentity& companion,
                                                 const std::optional<KivVoiceCodeIdentity>& staticQAApplication,
                                                 std::uint32_t expectedUserIdentifier,
                                                 const KivVoicePeerAuthenticationMode& mode);

  // The application's decision about the process it connected to.
  static std::expected<void, Error> authenticateCompanion(
      const KivVoiceCodeIdentity& peer, const KivVoiceCodeIdentity& application,
      const std::optional<KivVoiceCodeIdentity>& staticQACompanion, std::uint32_t expectedUserIdentifier,
      const KivVoiceCompanionAuthenticationMode& mode);

  // The string without surrounding white space and line breaks; none when nothing is left.
  static std::optional<std::string> normalized(const std::optional<std::string>& value);
  // Whether `path` (symbolic links resolved) lies below the bundle's Contents folder.
  static bool isDescendant(const std::string& path, const std::string& bundlePath);
};

}  // namespace kiv
