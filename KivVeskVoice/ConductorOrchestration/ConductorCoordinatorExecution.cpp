// The coordinator's execution: resolving a plan just made, confirming or cancelling the plan
// under review, running the executor once per authorization, and the checks of its receipt and
// result before anything is shown.
#include "KivVeskVoice/ConductorContracts/ConductorConnector.h"
#include "KivVeskVoice/ConductorOrchestration/ConductorActionCatalog.h"
#include "KivVeskVoice/ConductorOrchestration/ConductorCoordinator.h"
#include "common/Logger.h"
#include "common/Overloaded.h"
#include "common/TextUnits.h"
#include "conductorcore/ConductorExecutionPolicy.h"
#include "platform/AppPaths.h"
#include "textcore/VoiceL10n.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kiv {

namespace {

const Logger& executionLog() {
  static const Logger logger("ConductorCoordinator");
  return logger;
}

namespace Connector = ConductorConnector;
using Outcome = ConductorActionOutcome;
using KindCase = ConductorActionKind::Case;

// How a receipt's connector is held against the plan, for one outcome and one group of kinds.
enum class ConnectorRule {
  never,               // the outcome is not accepted for the kind
  expected,            // exactly the kind's connector
  expectedOrAllowed,   // the kind's connector or one of its further read-query connectors
  webSearchHandoff,    // exactly the browser hand-off of a web search
  lockOrExpected       // a guard's block or the kind's own connector's
};

enum KindGroup { application, shortcut, audio, calendar, files, lookup, web, kindGroupCount };

KindGroup kindGroup(KindCase kind) {
  switch (kind) {
    case KindCase::openApplication:
    case KindCase::openHTTPSURL: return application;
    case KindCase::runShortcut:
    case KindCase::runShortcutWithSelectedText: return shortcut;
    case KindCase::systemAudio: return audio;
    case KindCase::createCalendarEvent: return calendar;
    case KindCase::searchLocalFiles: return files;
    case KindCase::queryWeather:
    case KindCase::identifySong: return lookup;
    case KindCase::searchWeb: return web;
  }
  return application;
}

// Rows follow the outcome's declaration order: launched, handedOff, completed, failed, timedOut,
// blocked, cancelled. Columns follow KindGroup.
constexpr std::array<std::array<ConnectorRule, kindGroupCount>, 7> connectorRules = [] {
  using R = ConnectorRule;
  constexpr R n = R::never, e = R::expected, a = R::expectedOrAllowed, h = R::webSearchHandoff, l = R::lockOrExpected;
  return std::array<std::array<R, kindGroupCount>, 7>{{
      //  app shortcut audio calendar files lookup web
      {n, n, n, n, n, n, n},  // launched: nothing here launches without handing off
      {e, n, n, n, e, n, h},  // handedOff
      {n, e, e, e, n, a, a},  // completed
      {e, e, e, e, e, e, e},  // failed
      {n, e, n, n, e, a, a},  // timedOut: the file search when the file manager did not answer
      {l, l, l, l, l, l, l},  // blocked
      {n, n, n, n, n, n, n},  // cancelled: only the coordinator cancels
  }};
}();

std::string_view expectedConnector(const ConductorActionPlan& plan) {
  switch (plan.action().kind().kindCase()) {
    case KindCase::openApplication:
    case KindCase::openHTTPSURL: return Connector::workspace;
    case KindCase::runShortcut:
    case KindCase::runShortcutWithSelectedText: return Connector::shortcuts;
    case KindCase::systemAudio: return Connector::coreAudio;
    case KindCase::createCalendarEvent: return Connector::eventKit;
    case KindCase::searchLocalFiles: return Connector::fileSearch;
    case KindCase::queryWeather: return Connector::weatherKit;
    case KindCase::identifySong: return Connector::shazamKit;
    case KindCase::searchWeb: break;
  }
  const auto* query = plan.readQuery() ? std::get_if<ConductorReadQueryPayload::Web>(&plan.readQuery()->value) : nullptr;
  if (!query) return Connector::intentLock;
  switch (query->mode) {
    case ConductorWebSearchMode::fact: return Connector::wikimedia;
    case ConductorWebSearchMode::news: return Connector::gdelt;
    case ConductorWebSearchMode::general: return Connector::braveSearch;
  }
  return Connector::intentLock;
}

bool nonEmptyWithin(std::string_view text, std::size_t maximumScalars) {
  return !text.empty() && scalarCount(text) <= maximumScalars;
}

bool kindMatchesMode(KnowledgeSearchOutput::Kind kind, ConductorWebSearchMode mode) {
  using K = KnowledgeSearchOutput::Kind;
  switch (mode) {
    case ConductorWebSearchMode::fact: return kind == K::fact;
    case ConductorWebSearchMode::news: return kind == K::latestNews;
    case ConductorWebSearchMode::general: return kind == K::generalWeb;
  }
  return false;
}

}  // namespace

struct ConductorCoordinator::Execution {
  std::uint64_t epoch = 0;
  ConductorActionPlan plan;
  ReceiptCompletion done;
};

void ConductorCoordinator::resolvePreparedPlan(const Uuid& planID, ResolutionCompletion completion) {
  auto answer = [this, &completion](ResolutionResult result) {
    main_.post([completion = std::move(completion), result = std::move(result)] { completion(std::move(result)); });
  };
  if (isExecuting_) return answer(std::nullopt);
  if (pendingPlan_ && pendingPlan_->id() == planID)
    return answer(ConductorPreparedActionResolution{ConductorPreparedActionResolution::ReviewRequired{*pendingPlan_}});
  if (!preparedDirectPlan_ || preparedDirectPlan_->id() != planID || !immediateActionsEnabled_)
    return answer(std::nullopt);

  auto catalog = ConductorActionCatalog::make(shortcutNamesText_, contextRoutines_);
  auto plan = std::move(*preparedDirectPlan_);
  // Gone whatever the answer: a refused plan is not offered again.
  preparedDirectPlan_.reset();
  auto authorization = ConductorDirectExecutionPolicy::authorize(plan, catalog, ConductorActionCatalog::catalogVersion,
                                                                 clock_(), authorizationLifetimeSeconds);
  if (!authorization) {
    executionLog().info("direct_run=refused");
    return answer(std::unexpected(authorization.error()));
  }
  executeAuthorizedPlan(plan, *authorization, catalog,
                        [completion = std::move(completion)](std::optional<ConductorActionReceipt> receipt) {
                          if (!receipt) return completion(std::nullopt);
                          completion(ConductorPreparedActionResolution{
                              ConductorPreparedActionResolution::Executed{std::move(*receipt)}});
                        });
}

void ConductorCoordinator::confirm(const Uuid& planID, ReceiptCompletion completion) {
  auto answer = [this, &completion](std::optional<ConductorActionReceipt> receipt) {
    main_.post([completion = std::move(completion), receipt = std::move(receipt)] { completion(std::move(receipt)); });
  };
  if (!pendingPlan_ || pendingPlan_->id() != planID || isExecuting_) return answer(std::nullopt);

  auto plan = *pendingPlan_;
  auto authorization = confirmationGate_.confirm(plan, clock_(), authorizationLifetimeSeconds);
  setPendingPlan(std::nullopt);
  if (!authorization) {
    // The gate's reason stays here: the user is told only that nothing ran.
    confirmationGate_.clear();
    auto receipt = ownReceipt(plan, Outcome::blocked);
    setLatestReceipt(receipt);
    setDetailMessage(localizedConductorMessage(receipt));
    executionLog().info("confirmation=refused");
    return answer(std::move(receipt));
  }
  const auto catalog = ConductorActionCatalog::make(shortcutNamesText_, contextRoutines_);
  executeAuthorizedPlan(plan, *authorization, catalog, std::move(completion));
}

void ConductorCoordinator::cancelPendingPlan() {
  ++planningEpoch_;
  setIsPlanning(false);
  forgetCapturedContext();
  preparedDirectPlan_.reset();
  if (!pendingPlan_) return;

  auto plan = *pendingPlan_;
  confirmationGate_.cancel(plan.id());
  setPendingPlan(std::nullopt);
  setLatestReceipt(ownReceipt(plan, Outcome::cancelled));
  setDetailMessage(VoiceL10n::format("Action cancelled. Nothing was run."));
}

void ConductorCoordinator::executeAuthorizedPlan(const ConductorActionPlan& plan,
                                                 const ConductorExecutionAuthorization& authorization,
                                                 const std::vector<ConductorActionDefinition>& catalogSnapshot,
                                                 ReceiptCompletion done) {
  auto execution = std::make_shared<Execution>(Execution{++executionEpoch_, plan, std::move(done)});
  runningExecution_ = execution;
  setIsExecuting(true);
  executor_.execute(plan, authorization, catalogSnapshot, clock_(),
                    lifetime_.guard(lifetime_.current(), [this, execution](ConductorExecutionResponse response) {
                      receiveExecutionResponse(execution, std::move(response));
                    }));
}

void ConductorCoordinator::abandonExecution() {
  if (!runningExecution_) return;
  main_.post([done = std::move(runningExecution_->done)] { done(std::nullopt); });
  runningExecution_.reset();
}

void ConductorCoordinator::receiveExecutionResponse(const std::shared_ptr<Execution>& execution,
                                                    ConductorExecutionResponse response) {
  if (runningExecution_ != execution) return;  // answered already
  runningExecution_.reset();
  const auto post = [this, &execution](std::optional<ConductorActionReceipt> receipt) {
    main_.post([done = std::move(execution->done), receipt = std::move(receipt)] { done(std::move(receipt)); });
  };
  if (executionEpoch_ != execution->epoch) {
    // The session was cleared meanwhile: the outcome is dropped unseen.
    setIsExecuting(false);
    executionLog().info("execution=stale");
    return post(std::nullopt);
  }

  const auto& plan = execution->plan;
  const auto now = clock_();
  auto receipt = validatedExecutionReceipt(response.receipt, plan);
  auto result = validatedQueryResult(response.queryResult, plan, receipt, now);
  const bool readOnly = plan.action().kind().isReadQuery();
  const bool reportsSuccess = receipt.outcome() == Outcome::handedOff || receipt.outcome() == Outcome::completed;
  // Only a read-only action may bring a result, and its success is shown only with a valid one.
  if ((!readOnly && response.queryResult) || (readOnly && reportsSuccess && !result))
    receipt = ownReceipt(plan, Outcome::blocked);

  setLatestReceipt(receipt);
  setLatestQueryResult(receipt.outcome() == Outcome::blocked ? std::nullopt : std::move(result));
  // A failure the back-end explained is told with its reason (offline, a place not found, a
  // refusal by the server); the receipt's outcome sentence says only that it failed.
  const bool explained = response.failureReason && !response.failureReason->empty() &&
                         receipt == response.receipt &&
                         (receipt.outcome() == Outcome::failed || receipt.outcome() == Outcome::timedOut);
  // An application or a website handed to an application says which one was started: that is
  // what was checked, and what it does next is its own.
  const bool named = response.startedApplication && !response.startedApplication->empty() &&
                     receipt == response.receipt && receipt.outcome() == Outcome::handedOff &&
                     receipt.connector() == Connector::workspace;
  const bool website = std::holds_alternative<ConductorActionKind::OpenHTTPSURL>(plan.action().kind().value);
  setDetailMessage(
      latestQueryResult_ ? latestQueryResult_->localizedSummary()
      : explained        ? *response.failureReason
      : named ? VoiceL10n::format(website ? "The page was opened in %@. KivVoice checked that the system installed it, "
                                            "not what it does next."
                                          : "%@ was started. KivVoice checked that the system installed it, not what "
                                            "it does next.",
                                  *response.startedApplication)
              : localizedConductorMessage(receipt));
  setIsExecuting(false);
  executionLog().info("execution=ended outcome=%s connector=%s result=%s", std::string(rawValue(receipt.outcome())).c_str(),
             receipt.connector().c_str(), latestQueryResult_ ? "shown" : "none");
  post(std::move(receipt));
}

ConductorActionReceipt ConductorCoordinator::ownReceipt(const ConductorActionPlan& plan,
                                                        ConductorActionOutcome outcome) const {
  return ConductorActionReceipt(Uuid::random(), plan, std::string(Connector::intentLock), outcome, clock_());
}

std::vector<std::string_view> ConductorCoordinator::allowedReadQueryConnectors(const ConductorActionKind& kind) {
  switch (kind.kindCase()) {
    case KindCase::searchLocalFiles: return {Connector::fileSearch};
    case KindCase::queryWeather: return {Connector::weatherKit, Connector::metNorway};
    case KindCase::identifySong: return {Connector::shazamKit};
    case KindCase::searchWeb: return {Connector::wikimedia, Connector::gdelt, Connector::braveSearch};
    default: return {};
  }
}

ConductorActionReceipt ConductorCoordinator::validatedExecutionReceipt(const ConductorActionReceipt& receipt,
                                                                       const ConductorActionPlan& plan) const {
  const auto& kind = plan.action().kind();
  const std::string_view expected = expectedConnector(plan);
  const std::string& connector = receipt.connector();
  bool connectorFits = false;
  switch (connectorRules.at(static_cast<std::size_t>(receipt.outcome())).at(kindGroup(kind.kindCase()))) {
    case ConnectorRule::never: break;
    case ConnectorRule::expected: connectorFits = connector == expected; break;
    case ConnectorRule::expectedOrAllowed: {
      const auto allowed = allowedReadQueryConnectors(kind);
      connectorFits = connector == expected || std::ranges::find(allowed, connector) != allowed.end();
      break;
    }
    case ConnectorRule::webSearchHandoff: connectorFits = connector == Connector::webSearchHandoff; break;
    case ConnectorRule::lockOrExpected: connectorFits = connector == Connector::intentLock || connector == expected; break;
  }
  const bool sameAction = receipt.planID() == plan.id() && receipt.actionID() == plan.action().id() &&
                          receipt.actionTitle() == plan.action().title() && receipt.target() == plan.action().target();
  if (connectorFits && sameAction) return receipt;
  executionLog().info("receipt=blocked outcome=%s connector=%s", std::string(rawValue(receipt.outcome())).c_str(),
             connector.c_str());
  return ownReceipt(plan, Outcome::blocked);
}

bool ConductorCoordinator::validAttribution(const QuerySourceAttribution& attribution) {
  static constexpr std::size_t maximumServiceNameScalars = 120;
  return nonEmptyWithin(attribution.serviceName, maximumServiceNameScalars) && attribution.legalURL.hasHTTPSScheme() &&
         (!attribution.markURL || attribution.markURL->hasHTTPSScheme());
}

std::optional<ConductorQueryResult> ConductorCoordinator::validatedQueryResult(
    const std::optional<ConductorQueryResult>& result, const ConductorActionPlan& plan,
    const ConductorActionReceipt& receipt, ConductorDate now) {
  static constexpr double minimumCelsius = -100.0;
  static constexpr double maximumCelsius = 70.0;
  static constexpr std::size_t maximumSongTitleScalars = 240;
  static constexpr std::size_t maximumKnowledgeItems = 5;
  static constexpr std::size_t maximumItemTitleScalars = 400;
  static constexpr std::size_t maximumSnippetScalars = 1200;
  using Payload = ConductorReadQueryPayload;

  const bool reportsSuccess = receipt.outcome() == Outcome::handedOff || receipt.outcome() == Outcome::completed;
  if (!plan.action().kind().isReadQuery() || !reportsSuccess || !result) return std::nullopt;
  if (result->generatedAt > addingSeconds(now, maximumResultClockSkewSeconds)) return std::nullopt;
  if (result->expiresAt && !(*result->expiresAt > now)) return std::nullopt;
  if (!plan.readQuery()) return std::nullopt;

  const auto fits = std::visit(
      Overloaded{
          [](const Payload::LocalFiles& query, const LocalFileSearchOutput& output) {
            return output.finderAcceptedQuery && output.query == query.query;
          },
          [](const Payload::Weather& query, const WeatherLookupOutput& output) {
            const double t = output.temperatureCelsius;
            return output.requestedPlace == query.place && std::isfinite(t) && t >= minimumCelsius &&
                   t <= maximumCelsius && validAttribution(output.attribution);
          },
          [](const Payload::SongIdentification&, const SongRecognitionOutput& output) {
            const std::array links{output.shazamURL, output.appleMusicURL, output.artworkURL};
            return nonEmptyWithin(output.title, maximumSongTitleScalars) && urlsAreSecure(links);
          },
          [](const Payload::Web& query, const KnowledgeSearchOutput& output) {
            if (output.query != query.query || output.items.size() > maximumKnowledgeItems) return false;
            if (!validAttribution(output.attribution)) return false;
            std::vector<std::optional<ConductorURL>> links{output.browserHandoffURL};
            for (const auto& item : output.items) links.emplace_back(item.url);
            if (!urlsAreSecure(links)) return false;
            const bool itemsFit = std::ranges::all_of(output.items, [](const KnowledgeSearchItem& item) {
              return nonEmptyWithin(item.title, maximumItemTitleScalars) &&
                     scalarCount(item.snippet) <= maximumSnippetScalars;
            });
            if (!itemsFit || !kindMatchesMode(output.kind, query.mode)) return false;
            // Without items only a page for the browser is left, and a fact needs an answer.
            return !output.items.empty() ||
                   (output.browserHandoffURL && query.mode != ConductorWebSearchMode::fact);
          },
          [](const auto&, const auto&) { return false; }},
      plan.readQuery()->value, result->output.value);
  if (!fits) return std::nullopt;
  return result;
}

std::string ConductorCoordinator::localizedConductorMessage(const ConductorActionReceipt& receipt) {
  switch (receipt.outcome()) {
    case Outcome::launched: return VoiceL10n::format("The application launch was verified and handed to macOS.");
    case Outcome::handedOff: return VoiceL10n::format("The action was handed to the verified system connector.");
    case Outcome::completed: return VoiceL10n::format("The verified system action completed.");
    case Outcome::failed: return VoiceL10n::format("The system connector could not start the action.");
    case Outcome::timedOut:
      if (receipt.connector() == Connector::fileSearch)
        return VoiceL10n::format(
            "The file manager did not answer. Its search window may still open; KivVoice did not ask again.");
      return VoiceL10n::format(
          "Completion was not confirmed before timeout. The Shortcut may have partially completed; KivVoice did not "
          "retry it.");
    case Outcome::blocked:
      if (receipt.connector() == Connector::coreAudio)
        return VoiceL10n::format("The current output device does not support this control. Nothing was changed.");
      if (receipt.connector() == Connector::eventKit)
        return VoiceL10n::format("Calendar could not create the event. Nothing was changed.");
      // The application verifier refused: the desktop has no application of that kind it may
      // open (none set as the default, or one the system did not install).
      if (receipt.connector() == Connector::workspace)
        return VoiceL10n::format(
            "No trusted application of this kind is set as the default on this computer. Nothing was opened.");
      // The runner refused the routine's command: say where it was looked for. A routine's
      // action is titled with its name.
      if (receipt.connector() == Connector::shortcuts)
        return VoiceL10n::format("No command named \"%@\" in %@, or it is not safe to run. Nothing was run.",
                                 receipt.actionTitle(), AppPaths().commandsDirectoryForDisplay());
      return VoiceL10n::format("Intent Lock blocked the action. Nothing was run.");
    case Outcome::cancelled: return VoiceL10n::format("Action cancelled. Nothing was run.");
  }
  return VoiceL10n::format("Intent Lock blocked the action. Nothing was run.");
}

}  // namespace kiv
