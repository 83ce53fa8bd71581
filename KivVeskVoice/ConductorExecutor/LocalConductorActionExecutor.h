#pragma once
// The only component that performs a spoken action. Every run spends the authorization's nonce
// first, then checks the catalog snapshot and the plan once more, and only then runs the one
// action on its back-end; whatever happens, the answer is a receipt, dated at the instant the
// run was asked for, with the query result of a read-only action that produced one. Back-end
// errors are classified into the receipt's outcome and then dropped; nothing is logged.
#include "KivVeskVoice/ConductorBackends/KnowledgeSearchConfiguration.h"
#include "KivVeskVoice/ConductorBackends/SystemOutputAudioController.h"
#include "KivVeskVoice/ConductorContracts/AppleShortcutsCommandRunning.h"
#include "KivVeskVoice/ConductorContracts/CalendarEventCreating.h"
#include "KivVeskVoice/ConductorContracts/ConductorActionExecuting.h"
#include "KivVeskVoice/ConductorContracts/ConductorQueryBackends.h"
#include "KivVeskVoice/ConductorExecutor/CanonicalAppleApplicationVerifier.h"
#include "KivVeskVoice/ConductorExecutor/ConductorAuthorizationNonceLedger.h"
#include "common/Executor.h"
#include "platform/SystemLocale.h"
#include "platform/Workspace.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kiv {

// The connector that carried out a weather lookup, by the result's provider; absent for any
// output that is not weather.
std::optional<std::string_view> weatherProviderConnector(const ConductorQueryOutput& output);

class LocalConductorActionExecutor final : public ConductorActionExecuting {
 public:
  // Every plan must carry this catalog version.
  static constexpr std::string_view catalogVersion = "production.1.5.0.0";
  // How long the default runner lets a routine's command run, in seconds.
  static constexpr double shortcutsTimeout = 30.0;

  // Opens a verified application's URL or a website; what it started (a plain true or false
  // names no application). A refusal means no trusted application may open it.
  using OpenURL = std::function<ApplicationStart(const std::string& url)>;

  // The back-ends of the eight kinds that neither open an application nor a website. Every one
  // must be present; each answers on the main executor (the file search, which is synchronous,
  // is called on a thread of its own).
  struct Backends {
    std::shared_ptr<AppleShortcutsCommandRunning> shortcutsRunner;
    std::shared_ptr<const SystemOutputAudioController> systemAudioController;
    std::shared_ptr<CalendarEventCreating> calendarEventCreator;
    std::shared_ptr<ConductorLocalFileSearching> localFileSearch;
    std::shared_ptr<ConductorWeatherLookingUp> weatherLookup;
    std::shared_ptr<ConductorSongRecognizing> songRecognition;
    std::shared_ptr<ConductorKnowledgeSearching> knowledgeSearch;
  };

  // Each back-end's own Linux implementation: the user's own commands with a 30 s time-out,
  // the PulseAudio default sink, the calendar store, the workspace's file search, the weather
  // from MET Norway for places found offline in the user's languages, the song service, and the
  // online lookups, the weather's included, over one fresh HTTPS client without a Brave key, to
  // the hosts of `online` (tests name hosts that cannot be reached). `main`, `workspace` and
  // `locale` (the user's, for the preferred languages) must outlive them.
  static Backends defaultBackends(Executor& main, Workspace& workspace, const SystemLocale& locale,
                                  const KnowledgeSearchConfiguration& online = {});

  // The executor the application runs: the applications verified as the workspace's trusted
  // counterparts (DesktopCounterpartVerifier), URLs opened by `workspace` (openChecked), and the default
  // back-ends. The three must outlive the executor.
  LocalConductorActionExecutor(Executor& main, Workspace& workspace, const SystemLocale& locale,
                               const KnowledgeSearchConfiguration& online = {});
  LocalConductorActionExecutor(Executor& main, std::shared_ptr<const CanonicalAppleApplicationVerifying> applicationVerifier,
                               OpenURL openURL, Backends backends);
  // A file search still waiting for the file manager is left to end by itself; its answer is
  // then dropped.
  ~LocalConductorActionExecutor() override;
  LocalConductorActionExecutor(const LocalConductorActionExecutor&) = delete;
  LocalConductorActionExecutor& operator=(const LocalConductorActionExecutor&) = delete;

  // The guards, the policy and a synchronous action run at once, before this returns; the
  // response is always delivered later on the main executor. Cancelling the handle stops an
  // asynchronous back-end step in flight (a Shortcut already started runs to its own end); the
  // response still comes, with the outcome the kind gives a cancelled back-end.
  ConductorCancellationHandle execute(const ConductorActionPlan& plan,
                                      const ConductorExecutionAuthorization& authorization,
                                      const std::vector<ConductorActionDefinition>& catalogSnapshot, ConductorDate now,
                                      Completion completion) override;

  // The wall clock that dates the results the executor wraps itself.
  static ConductorDate systemNow();

 private:
  class Reply;

  // Nonce, snapshot, then the execution policy; false means the Intent Lock refuses.
  bool passesGuards(const ConductorActionPlan& plan, const ConductorExecutionAuthorization& authorization,
                    std::span<const ConductorActionDefinition> catalogSnapshot, ConductorDate now);
  // Both answer with the outcome and the application started.
  void openApplication(std::string_view bundleIdentifier, Reply& reply) const;
  void openHTTPSURL(std::string_view url, Reply& reply) const;

  // Step 4 for the back-end kinds; the handle of the back-end call in flight, if any.
  ConductorCancellationHandle dispatch(const ConductorActionPlan& plan, const std::shared_ptr<Reply>& reply);
  void runShortcut(const std::string& name, std::optional<std::string> selectedText,
                   const std::shared_ptr<Reply>& reply);
  void runSystemAudio(ConductorSystemAudioCommand command, Reply& reply) const;
  ConductorCancellationHandle createCalendarEvent(const ConductorActionPlan& plan, const std::shared_ptr<Reply>& reply);
  // The file search waits for the file manager (10 s for one that is starting, for ever for
  // one that is stopped), so it runs on a thread of its own and its answer is posted back: the
  // main executor never waits on it.
  ConductorCancellationHandle searchLocalFiles(const ConductorReadQueryPayload::LocalFiles& query,
                                               const std::shared_ptr<Reply>& reply);
  ConductorCancellationHandle queryWeather(const ConductorReadQueryPayload::Weather& query,
                                           const std::shared_ptr<Reply>& reply);
  ConductorCancellationHandle identifySong(const std::shared_ptr<Reply>& reply);
  ConductorCancellationHandle searchWeb(const ConductorReadQueryPayload::Web& query,
                                        const std::shared_ptr<Reply>& reply);

  Executor& main_;
  std::shared_ptr<const CanonicalAppleApplicationVerifying> applicationVerifier_;
  // Shared so that a web search answered after the executor has gone opens nothing.
  std::shared_ptr<const OpenURL> openURL_;
  Backends backends_;
  ConductorAuthorizationNonceLedger nonceLedger_;
  // How work on other threads reaches the main executor while this executor lives.
  struct MainLink;
  std::shared_ptr<MainLink> mainLink_;
};

}  // namespace kiv
