#include "KivVeskVoice/ConductorViews/ConductorBuiltInActionRow.h"

#include "KivVeskVoice/ConductorOrchestration/ConductorActionAvailability.h"
#include "textcore/VoiceL10n.h"

#include <array>
#include <string_view>
#include <utility>

namespace kiv {

namespace {

using RowKindCase = ConductorActionKind::Case;

constexpr std::array<std::pair<std::string_view, std::string_view>, 24> displayNames = {{
    {"app.finder", "Finder"},
    {"app.calendar", "Calendar"},
    {"app.mail", "Mail"},
    {"app.messages", "Messages"},
    {"app.safari", "Safari"},
    {"app.music", "Music"},
    {"app.settings", "System Settings"},
    {"app.telegram", "Telegram"},
    {"web.gmail", "Gmail"},
    {"web.google-calendar", "Google Calendar"},
    {"web.notion", "Notion"},
    {"web.slack", "Slack"},
    {"web.github", "GitHub"},
    {"web.youtube", "YouTube"},
    {"system.audio.volume-up", "Volume Up 10%"},
    {"system.audio.volume-down", "Volume Down 10%"},
    {"system.audio.mute", "Mute Output"},
    {"system.audio.unmute", "Unmute Output"},
    {"system.audio.toggle-mute", "Toggle Mute"},
    {"system.calendar.create", "Create Calendar Event"},
    {"local.files.search", "Find Files"},
    {"knowledge.weather", "Weather"},
    {"knowledge.song", "Identify Song"},
    {"knowledge.web", "Search & Answer"},
}};

struct KindLook {
  std::string_view title;
  std::string_view systemImage;
  VoiceColor tint;
};

KindLook kindLook(RowKindCase kind) {
  switch (kind) {
    case RowKindCase::openApplication: return {"Mac app", "app", VoiceColor::cyan};
    case RowKindCase::openHTTPSURL: return {"Fixed website", "safari", VoiceColor::purple};
    case RowKindCase::runShortcut: return {"Apple Shortcut", "square.on.square", VoiceColor::orange};
    case RowKindCase::runShortcutWithSelectedText: return {"Context Routine", "selection.pin.in.out", VoiceColor::red};
    case RowKindCase::systemAudio: return {"System audio", "speaker.wave.2", VoiceColor::green};
    case RowKindCase::createCalendarEvent: return {"Calendar write", "calendar.badge.plus", VoiceColor::orange};
    case RowKindCase::searchLocalFiles: return {"Local file search", "doc.text.magnifyingglass", VoiceColor::blue};
    case RowKindCase::queryWeather: return {"Online weather", "cloud.sun", VoiceColor::cyan};
    case RowKindCase::identifySong: return {"Song recognition", "waveform.badge.magnifyingglass", VoiceColor::pink};
    case RowKindCase::searchWeb: return {"Internet search", "globe", VoiceColor::indigo};
  }
  return {"", "", VoiceColor::secondary};
}

std::string localizedTitleOf(const ConductorActionDefinition& action) {
  for (const auto& [id, name] : displayNames) {
    // Looked up, never formatted: "Volume Up 10%" carries a percent sign.
    if (action.id() == id) return VoiceL10n::lookup(name);
  }
  return action.title();
}

std::string reasonText(ConductorActionAvailability::Unavailability unavailability) {
  using U = ConductorActionAvailability::Unavailability;
  switch (unavailability) {
    case U::noCounterpart:
      return VoiceL10n::format("Unavailable: no application of this kind is installed or set as the default here.");
    case U::untrustedCounterpart:
      return VoiceL10n::format(
          "Unavailable: the application set for this was not installed by the system, so KivVoice does not open it.");
    case U::noFileSearch:
      return VoiceL10n::format("Unavailable: the default file manager takes no search requests (GNOME Files does).");
    case U::noSongRecognition:
      return VoiceL10n::format("Unavailable on Linux: no song recognition service is available.");
  }
  return {};
}

}  // namespace

std::string ConductorInstructionStep::numberText() const { return VoiceL10n::format("%lld", number); }

ConductorBuiltInActionRow::ConductorBuiltInActionRow(const ConductorActionDefinition& action,
                                                     const ConductorActionAvailability::Availability& availability)
    : id(action.id()), localizedTitle(localizedTitleOf(action)) {
  const auto look = kindLook(action.kind().kindCase());
  kindTitle = VoiceL10n::format(look.title);
  systemImage = std::string(look.systemImage);
  tint = look.tint;
  if (availability.unavailability) unavailableReason = reasonText(*availability.unavailability);
  if (availability.counterpartName) counterpartLine = VoiceL10n::format("Opens %@", *availability.counterpartName);
}

}  // namespace kiv
