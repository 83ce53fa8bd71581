#include "KivVeskVoice/KivVeskVoiceApp/ApplicationKeySender.h"

#include "KivVeskVoice/KivVeskVoiceApp/ApplicationInstanceChannel.h"
#include "platform/AppPaths.h"
#include "platform/Bundle.h"
#include "platform/linux/DesktopNotification.h"
#include "platform/linux/LinuxSystemLocale.h"
#include "textcore/VoiceL10n.h"

#include <cstdio>
#include <filesystem>
#include <optional>

#include <unistd.h>

namespace kiv {

namespace {

// The sentence for a key the running instance did not apply, one whole sentence per key and
// phase so that a translation can word each as its language needs.
std::string notAppliedLine(const ApplicationKeyCommand& command, const std::string& reason) {
  using Key = ApplicationKeyCommand::Key;
  using Phase = ApplicationKeyCommand::Phase;
  if (command.key == Key::undo) return VoiceL10n::format("The undo key was not applied: %@.", reason);
  const bool dictation = command.key == Key::dictation;
  switch (command.phase) {
    case Phase::press:
      return dictation ? VoiceL10n::format("The dictation press was not applied: %@.", reason)
                       : VoiceL10n::format("The conductor press was not applied: %@.", reason);
    case Phase::release:
      return dictation ? VoiceL10n::format("The dictation release was not applied: %@.", reason)
                       : VoiceL10n::format("The conductor release was not applied: %@.", reason);
    case Phase::toggle:
      break;
  }
  return dictation ? VoiceL10n::format("The dictation toggle was not applied: %@.", reason)
                   : VoiceL10n::format("The conductor toggle was not applied: %@.", reason);
}

// The program and the key sender both lie in the application's Contents/MacOS, so the tables are
// in Contents/Resources whichever of them runs.
std::optional<std::filesystem::path> resourcesBesideThisExecutable() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || executable.empty()) return std::nullopt;
  if (executable.parent_path().filename() == "MacOS") return executable.parent_path().parent_path() / "Resources";
  return Bundle::forExecutable(executable).bundleURL() / "Contents" / "Resources";
}

}  // namespace

std::string runtimeFolderRefusalText(const AppPaths::TemporaryFolderRefusal& refusal) {
  using Reason = AppPaths::TemporaryFolderRefusal::Reason;
  const std::string folder = refusal.folder.string();
  switch (refusal.reason) {
    case Reason::anotherOwner:
      return VoiceL10n::format("KivVoice's runtime folder %@ belongs to %@, not to you", folder, refusal.ownerName);
    case Reason::notAFolder: return VoiceL10n::format("KivVoice's runtime folder %@ is a link or a file, not a folder", folder);
    case Reason::unusable: break;
  }
  return VoiceL10n::format("KivVoice's runtime folder %@ cannot be used (%@)", folder, refusal.error.description());
}

int sendKeyToRunningInstance(const ApplicationKeyCommand& command) {
  // The channel words its failures by the user's table too.
  if (auto resources = resourcesBesideThisExecutable()) {
    const LinuxSystemLocale locale;
    VoiceL10n::start(*resources, locale.currentIdentifier(), locale.preferredLanguages());
  }
  AppPaths paths;
  auto runtime = paths.userTemporaryDirectory();
  std::string reason;
  if (!runtime) {
    reason = runtimeFolderRefusalText(runtime.error());
  } else {
    ApplicationInstanceChannel channel(*runtime / "KivVoice");
    auto sent = channel.send(command);
    if (sent) return 0;
    reason = sent.error();
  }
  const std::string line = notAppliedLine(command, reason);
  std::fprintf(stderr, "KivVoice: %s\n", line.c_str());
  if (!::isatty(STDERR_FILENO)) showDesktopNotification("KivVoice", "KivVoice", line, std::chrono::milliseconds(1000));
  return 1;
}

}  // namespace kiv
