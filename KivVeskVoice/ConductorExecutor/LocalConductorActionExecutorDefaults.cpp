// The executor's back-ends as the application runs them on Linux. Routines run the user's own
// commands in place of Shortcuts, calendar events go to the desktop's calendar service, the file
// search goes to the default file manager's search window through the workspace, and the
// weather comes from MET Norway for places found offline in the desktop's world database. Where
// Linux has no counterpart (song matching, or a file manager without a search provider) the
// back-end's own refusal or failure reaches the receipt as it is.
#include "KivVeskVoice/ConductorBackends/ConductorEphemeralHTTPSClient.h"
#include "KivVeskVoice/ConductorBackends/EventKitCalendarEventCreator.h"
#include "KivVeskVoice/ConductorBackends/KnowledgeSearchService.h"
#include "KivVeskVoice/ConductorBackends/LinuxCommandRunner.h"
#include "KivVeskVoice/ConductorBackends/LocalFileSearchService.h"
#include "KivVeskVoice/ConductorBackends/MetNorwayWeatherProvider.h"
#include "KivVeskVoice/ConductorBackends/SongRecognitionService.h"
#include "KivVeskVoice/ConductorBackends/WeatherLookupService.h"
#include "KivVeskVoice/ConductorExecutor/LocalConductorActionExecutor.h"
#include "platform/linux/CurlHTTPSTransport.h"
#include "platform/linux/EvolutionCalendarStore.h"
#include "platform/linux/LinuxCapturePermissions.h"
#include "platform/linux/LinuxPlaceGeocoder.h"
#include "platform/linux/LinuxSongRecognizer.h"
#include "platform/linux/PulseAudioSystemOutputBackend.h"


namespace kiv {

namespace {

// The knowledge search and the weather provider hold their client by reference; this keeps the
// client alive with them.
struct OnlineLookups {
  OnlineLookups(Executor& main, const SystemLocale& locale, const KnowledgeSearchConfiguration& hosts)
      : service(client, BraveWebSearchConfiguration{}, main, locale, hosts), weather(client, main, hosts) {}

  CurlHTTPSTransport transport;
  ConductorEphemeralHTTPSClient client{transport};
  // Last: their queues drain before the client goes.
  KnowledgeSearchService service;
  MetNorwayWeatherProvider weather;
};

}  // namespace

LocalConductorActionExecutor::Backends LocalConductorActionExecutor::defaultBackends(Executor& main,
                                                                                    Workspace& workspace,
                                                                                    const SystemLocale& locale,
                                                                                    const KnowledgeSearchConfiguration& online) {
  auto lookups = std::make_shared<OnlineLookups>(main, locale, online);
  auto places = std::make_shared<LinuxPlaceGeocoder>(LinuxPlaceGeocoder::Options{
      .languages = LinuxPlaceGeocoder::catalogLanguages(locale.preferredLanguages()),
      .countryCode = LinuxPlaceGeocoder::countryCode(locale.currentIdentifier())});
  // The workspace is the caller's, which outlives the back-ends: shared without ownership.
  std::shared_ptr<Workspace> desktop(std::shared_ptr<void>(), &workspace);
  return Backends{
      .shortcutsRunner = std::make_shared<LinuxCommandRunner>(
          main, LinuxCommandVerifier(LinuxCommandVerifier::currentUser()), shortcutsTimeout),
      .systemAudioController =
          std::make_shared<SystemOutputAudioController>(std::make_shared<PulseAudioSystemOutputBackend>()),
      .calendarEventCreator =
          std::make_shared<EventKitCalendarEventCreator>(main, std::make_shared<EvolutionCalendarStore>()),
      .localFileSearch = std::make_shared<LocalFileSearchService>(std::move(desktop)),
      .weatherLookup = std::make_shared<WeatherLookupService>(
          main, std::make_shared<WeatherPlaceResolver>(main, std::move(places)),
          std::shared_ptr<WeatherObservationProviding>(lookups, &lookups->weather), nullptr, &systemNow),
      .songRecognition = std::make_shared<SongRecognitionService>(main, std::make_shared<LinuxCapturePermissions>(),
                                                                  std::make_shared<LinuxSongRecognizer>()),
      .knowledgeSearch = std::shared_ptr<ConductorKnowledgeSearching>(lookups, &lookups->service),
  };
}

}  // namespace kiv
