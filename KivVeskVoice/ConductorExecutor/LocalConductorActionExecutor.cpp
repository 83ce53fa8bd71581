#include "KivVeskVoice/ConductorExecutor/LocalConductorActionExecutor.h"

#include "KivVeskVoice/ConductorBackends/CalendarEventCreationError.h"
#include "KivVeskVoice/ConductorBackends/ConductorOnlineQueryError.h"
#include "KivVeskVoice/ConductorBackends/LocalFileSearchError.h"
#include "KivVeskVoice/ConductorBackends/SongRecognitionError.h"
#include "KivVeskVoice/ConductorBackends/WeatherLookupError.h"
#include "KivVeskVoice/ConductorContracts/ConductorConnector.h"
#include "KivVeskVoice/ConductorExecutor/ConductorCatalogSnapshotValidator.h"
#include "KivVeskVoice/ConductorExecutor/DesktopCounterpartVerifier.h"
#include "common/Logger.h"
#include "common/Overloaded.h"
#include "conductorcore/ConductorExecutionPolicy.h"
#include "conductorcore/ConductorValidation.h"
#include "textcore/VoiceL10n.h"

#include <cassert>
#include <chrono>
#include <mutex>
#include <thread>

namespace kiv {

namespace Connector = ConductorConnector;
using Outcome = ConductorActionOutcome;
using Payload = ConductorReadQueryPayload;

namespace {

// A refusal by the device (nothing to control) is blocked; everything else was attempted.
Outcome systemAudioOutcome(const SystemOutputAudioError& error) {
  using E = SystemOutputAudioError;
  const bool refused = std::holds_alternative<E::NoDefaultOutputDevice>(error.value) ||
                       std::holds_alternative<E::UnsupportedVolumeControl>(error.value) ||
                       std::holds_alternative<E::UnsupportedMuteControl>(error.value);
  return refused ? Outcome::blocked : Outcome::failed;
}

Outcome shortcutOutcome(AppleShortcutsRunResult result) {
  switch (result) {
    case AppleShortcutsRunResult::completed: return Outcome::completed;
    case AppleShortcutsRunResult::failed: return Outcome::failed;
    case AppleShortcutsRunResult::timedOut: return Outcome::timedOut;
    case AppleShortcutsRunResult::blocked: return Outcome::blocked;
  }
  return Outcome::failed;
}

std::string_view webConnector(ConductorWebSearchMode mode) {
  switch (mode) {
    case ConductorWebSearchMode::fact: return Connector::wikimedia;
    case ConductorWebSearchMode::news: return Connector::gdelt;
    case ConductorWebSearchMode::general: return Connector::braveSearch;
  }
  return Connector::braveSearch;
}

// The hand-off page of a knowledge result that found nothing to list, if it has one.
const ConductorURL* browserHandoff(const ConductorQueryResult& result) {
  const auto* knowledge = std::get_if<KnowledgeSearchOutput>(&result.output.value);
  if (!knowledge || !knowledge->items.empty() || !knowledge->browserHandoffURL) return nullptr;
  return &*knowledge->browserHandoffURL;
}

// The back-end's own sentence for why it failed, as the user reads it; nothing for an error of
// a kind not known here, which leaves the receipt's own sentence.
std::optional<std::string> failureReason(const ConductorBackendError& error) {
  if (const auto* online = error.as<ConductorOnlineQueryError>()) {
    if (const auto* status = std::get_if<ConductorOnlineQueryError::HttpStatus>(&online->value))
      return VoiceL10n::format("The online service returned HTTP %d.", status->statusCode);
    return VoiceL10n::lookup(online->errorDescription());
  }
  if (const auto* weather = error.as<WeatherLookupError>()) return VoiceL10n::lookup(errorDescription(*weather));
  if (const auto* files = error.as<LocalFileSearchError>()) return VoiceL10n::lookup(errorDescription(*files));
  if (const auto* song = error.as<SongRecognitionError>()) return VoiceL10n::lookup(errorDescription(*song));
  if (const auto* calendar = error.as<CalendarEventCreationError>()) return localizedDescription(*calendar);
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> weatherProviderConnector(const ConductorQueryOutput& output) {
  const auto* weather = std::get_if<WeatherLookupOutput>(&output.value);
  if (!weather) return std::nullopt;
  switch (weather->provider) {
    case WeatherLookupOutput::Provider::metNorway: return Connector::metNorway;
    case WeatherLookupOutput::Provider::weatherKit: return Connector::weatherKit;
  }
  return std::nullopt;
}

// The one answer of one run: the receipt for the plan, dated at the instant the run was asked
// for, posted to the main executor exactly once.
class LocalConductorActionExecutor::Reply {
 public:
  Reply(Executor& main, const ConductorActionPlan& plan, ConductorDate now, Completion completion)
      : main_(main), plan_(plan), now_(now), completion_(std::move(completion)) {}

  void send(std::string_view connector, Outcome outcome, std::optional<ConductorQueryResult> result = std::nullopt,
            std::optional<std::string> failureReason = std::nullopt,
            std::optional<std::string> startedApplication = std::nullopt) {
    assert(completion_ && "a run answers once");
    if (!completion_) return;
    ConductorExecutionResponse response{
        ConductorActionReceipt(Uuid::random(), plan_, std::string(connector), outcome, now_), std::move(result),
        std::move(failureReason), std::move(startedApplication)};
    main_.post([completion = std::move(completion_), response = std::move(response)]() mutable {
      completion(std::move(response));
    });
    completion_ = nullptr;
  }
  void block() { send(Connector::intentLock, Outcome::blocked); }
  // What opening an application or a website started: handed off to the named application,
  // blocked when no trusted application may open it, else failed.
  void opened(const ApplicationStart& start) {
    using Answer = ApplicationStart::Answer;
    switch (start.answer) {
      case Answer::started:
        return send(Connector::workspace, Outcome::handedOff, std::nullopt, std::nullopt,
                    start.applicationName.empty() ? std::nullopt : std::optional(start.applicationName));
      case Answer::refused: return send(Connector::workspace, Outcome::blocked);
      case Answer::failed: return send(Connector::workspace, Outcome::failed);
    }
  }
  // A back-end's failure, with its reason.
  void fail(std::string_view connector, Outcome outcome, const ConductorBackendError& error) {
    send(connector, outcome, std::nullopt, failureReason(error));
  }

  // A result the executor builds itself from a back-end's bare output.
  static ConductorQueryResult wrapped(ConductorQueryOutput output) {
    return ConductorQueryResult{std::move(output), systemNow(), std::nullopt, ConductorQueryResult::Retention::ephemeral};
  }

 private:
  Executor& main_;
  ConductorActionPlan plan_;
  ConductorDate now_;
  Completion completion_;
};

// Cut when the executor goes, so that a thread still waiting on another program posts nothing
// to an executor that may be gone with it.
struct LocalConductorActionExecutor::MainLink {
  explicit MainLink(Executor& executor) : main(&executor) {}
  void post(Executor::Task task) {
    std::lock_guard lock(mutex);
    if (main) main->post(std::move(task));
  }
  void cut() {
    std::lock_guard lock(mutex);
    main = nullptr;
  }
  std::mutex mutex;
  Executor* main;
};

LocalConductorActionExecutor::LocalConductorActionExecutor(Executor& main, Workspace& workspace,
                                                           const SystemLocale& locale,
                                                           const KnowledgeSearchConfiguration& online)
    : LocalConductorActionExecutor(main, std::make_shared<DesktopCounterpartVerifier>(workspace),
                                   [&workspace](const std::string& url) { return workspace.openChecked(url); },
                                   defaultBackends(main, workspace, locale, online)) {}

LocalConductorActionExecutor::LocalConductorActionExecutor(
    Executor& main, std::shared_ptr<const CanonicalAppleApplicationVerifying> applicationVerifier, OpenURL openURL,
    Backends backends)
    : main_(main),
      applicationVerifier_(std::move(applicationVerifier)),
      openURL_(std::make_shared<const OpenURL>(std::move(openURL))),
      backends_(std::move(backends)),
      mainLink_(std::make_shared<MainLink>(main)) {
  assert(backends_.shortcutsRunner && backends_.systemAudioController && backends_.calendarEventCreator &&
         backends_.localFileSearch && backends_.weatherLookup && backends_.songRecognition &&
         backends_.knowledgeSearch && "every back-end is present");
}

LocalConductorActionExecutor::~LocalConductorActionExecutor() { mainLink_->cut(); }

ConductorDate LocalConductorActionExecutor::systemNow() {
  return std::chrono::time_point_cast<ConductorDate::duration>(std::chrono::system_clock::now());
}

bool LocalConductorActionExecutor::passesGuards(const ConductorActionPlan& plan,
                                                const ConductorExecutionAuthorization& authorization,
                                                std::span<const ConductorActionDefinition> catalogSnapshot,
                                                ConductorDate now) {
  // The nonce is spent before anything else is looked at, so an authorization that fails a
  // later check cannot be tried again.
  if (!nonceLedger_.consume(authorization, now)) return false;
  if (!ConductorCatalogSnapshotValidator::containsUniqueExactDefinition(plan.action(), catalogSnapshot)) return false;
  return ConductorExecutionPolicy::validate(plan, authorization, catalogVersion, now).has_value();
}

void LocalConductorActionExecutor::openApplication(std::string_view bundleIdentifier, Reply& reply) const {
  const auto url = applicationVerifier_->verifiedApplicationURL(bundleIdentifier);
  if (!url) return reply.send(Connector::workspace, Outcome::blocked);
  reply.opened((*openURL_)(*url));
}

void LocalConductorActionExecutor::openHTTPSURL(std::string_view url, Reply& reply) const {
  const auto validated = ConductorActionRuntimeValidator::validatedHTTPSURL(url);
  if (!validated) return reply.send(Connector::workspace, Outcome::blocked);
  reply.opened((*openURL_)(validated->absoluteString));
}

ConductorCancellationHandle LocalConductorActionExecutor::execute(
    const ConductorActionPlan& plan, const ConductorExecutionAuthorization& authorization,
    const std::vector<ConductorActionDefinition>& catalogSnapshot, ConductorDate now, Completion completion) {
  auto reply = std::make_shared<Reply>(main_, plan, now, std::move(completion));
  if (!passesGuards(plan, authorization, catalogSnapshot, now)) {
    reply->block();
    return ConductorCancellationHandle::make();
  }
  auto inFlight = dispatch(plan, reply);
  return inFlight ? inFlight : ConductorCancellationHandle::make();
}

ConductorCancellationHandle LocalConductorActionExecutor::dispatch(const ConductorActionPlan& plan,
                                                                   const std::shared_ptr<Reply>& reply) {
  using K = ConductorActionKind;
  const auto* query = plan.readQuery() ? &plan.readQuery()->value : nullptr;
  // The read query's payload when it is of the kind's case; else the Intent Lock refuses.
  auto payload = [&]<class P>(std::type_identity<P>) -> const P* { return query ? std::get_if<P>(query) : nullptr; };
  return std::visit(
      Overloaded{
          [&](const K::OpenApplication& kind) {
            openApplication(kind.bundleIdentifier, *reply);
            return ConductorCancellationHandle();
          },
          [&](const K::OpenHTTPSURL& kind) {
            openHTTPSURL(kind.address, *reply);
            return ConductorCancellationHandle();
          },
          [&](const K::RunShortcut& kind) {
            // Whatever input the plan carries, this kind hands the Shortcut none.
            runShortcut(kind.name, std::nullopt, reply);
            return ConductorCancellationHandle();
          },
          [&](const K::RunShortcutWithSelectedText& kind) {
            if (!plan.input()) reply->block();
            else runShortcut(kind.name, plan.input()->text(), reply);
            return ConductorCancellationHandle();
          },
          [&](const K::SystemAudio& kind) {
            runSystemAudio(kind.command, *reply);
            return ConductorCancellationHandle();
          },
          [&](const K::CreateCalendarEvent&) { return createCalendarEvent(plan, reply); },
          [&](const K::SearchLocalFiles&) {
            if (const auto* files = payload(std::type_identity<Payload::LocalFiles>{}))
              return searchLocalFiles(*files, reply);
            reply->block();
            return ConductorCancellationHandle();
          },
          [&](const K::QueryWeather&) {
            if (const auto* weather = payload(std::type_identity<Payload::Weather>{}))
              return queryWeather(*weather, reply);
            reply->block();
            return ConductorCancellationHandle();
          },
          [&](const K::IdentifySong&) {
            // The microphone is asked for only on a plan that is exactly a song request.
            if (payload(std::type_identity<Payload::SongIdentification>{})) return identifySong(reply);
            reply->block();
            return ConductorCancellationHandle();
          },
          [&](const K::SearchWeb&) {
            if (const auto* web = payload(std::type_identity<Payload::Web>{})) return searchWeb(*web, reply);
            reply->block();
            return ConductorCancellationHandle();
          },
      },
      plan.action().kind().value);
}

void LocalConductorActionExecutor::runShortcut(const std::string& name, std::optional<std::string> selectedText,
                                               const std::shared_ptr<Reply>& reply) {
  backends_.shortcutsRunner->run(name, std::move(selectedText), [reply](AppleShortcutsRunResult result) {
    reply->send(Connector::shortcuts, shortcutOutcome(result));
  });
}

void LocalConductorActionExecutor::runSystemAudio(ConductorSystemAudioCommand command, Reply& reply) const {
  // What the command did to the device is not part of the receipt.
  const auto done = backends_.systemAudioController->execute(systemOutputAudioCommand(command));
  if (done) return reply.send(Connector::coreAudio, Outcome::completed);
  const auto outcome = systemAudioOutcome(done.error());
  // The sound server's status stays in the log: the sentence a user reads leaves it out.
  if (const auto* failure = std::get_if<SystemOutputAudioError::CoreAudioFailure>(&done.error().value)) {
    static const Logger log("ConductorExecutor");
    log.info("system_audio_failed operation=%s status=%d", failure->operation.c_str(), failure->status);
  }
  reply.send(Connector::coreAudio, outcome, std::nullopt,
             outcome == Outcome::failed ? std::optional(done.error().errorDescription()) : std::nullopt);
}

ConductorCancellationHandle LocalConductorActionExecutor::createCalendarEvent(const ConductorActionPlan& plan,
                                                                              const std::shared_ptr<Reply>& reply) {
  if (!plan.calendarEvent()) {
    reply->block();
    return {};
  }
  return backends_.calendarEventCreator->create(
      *plan.calendarEvent(), [reply](ConductorAsyncResult<std::monostate, ConductorBackendError> result) {
        // The creator's own refusals come before anything is written; any other failure,
        // a cancellation included, happened while trying.
        Outcome outcome = Outcome::failed;
        if (result.hasValue()) outcome = Outcome::completed;
        else if (result.hasError() && result.error().as<CalendarEventCreationError>()) outcome = Outcome::blocked;
        if (result.hasError()) return reply->fail(Connector::eventKit, outcome, result.error());
        reply->send(Connector::eventKit, outcome);
      });
}

ConductorCancellationHandle LocalConductorActionExecutor::searchLocalFiles(const Payload::LocalFiles& query,
                                                                           const std::shared_ptr<Reply>& reply) {
  using Call = ConductorAsyncCall<LocalFileSearchOutput, ConductorBackendError>;
  Call call(main_, [reply](Call::Result result) {
    if (result.hasValue())
      return reply->send(Connector::fileSearch, Outcome::handedOff, Reply::wrapped(std::move(result).value()));
    // Asked, but no answer came (or the run was stopped while it waited): the file manager may
    // still show the search, so the receipt says the answer is missing, not that it refused.
    // The receipt's own sentence for a missing answer says more than the error's.
    if (result.isCancelled() || result.error().is(LocalFileSearchError::fileManagerDidNotAnswer))
      return reply->send(Connector::fileSearch, Outcome::timedOut);
    reply->fail(Connector::fileSearch, Outcome::failed, result.error());
  });
  // The payload's result count is not the file manager's to honour: it shows its own window.
  // The thread holds the service, not the executor, and may outlive both.
  std::thread([search = backends_.localFileSearch, text = query.query, call, link = mainLink_] {
    auto output = search->searchLocalFiles(text);
    link->post([call, output = std::move(output)]() mutable {
      if (output) call.succeed(std::move(*output));
      else call.fail(std::move(output.error()));
    });
  }).detach();
  return call.handle();
}

ConductorCancellationHandle LocalConductorActionExecutor::queryWeather(const Payload::Weather& query,
                                                                       const std::shared_ptr<Reply>& reply) {
  return backends_.weatherLookup->lookup(
      query.place, [reply](ConductorAsyncResult<ConductorQueryResult, ConductorBackendError> result) {
        if (result.isCancelled()) return reply->send(Connector::weatherKit, Outcome::timedOut);
        if (result.hasError()) return reply->fail(Connector::weatherKit, Outcome::failed, result.error());
        const auto connector = weatherProviderConnector(result.value().output).value_or(Connector::weatherKit);
        reply->send(connector, Outcome::completed, std::move(result).value());
      });
}

ConductorCancellationHandle LocalConductorActionExecutor::identifySong(const std::shared_ptr<Reply>& reply) {
  return backends_.songRecognition->identifySong(
      [reply](ConductorAsyncResult<SongRecognitionOutput, ConductorBackendError> result) {
        if (result.hasValue()) {
          return reply->send(Connector::shazamKit, Outcome::completed, Reply::wrapped(std::move(result).value()));
        }
        Outcome outcome = Outcome::timedOut;  // a cancellation
        if (result.hasError()) {
          if (result.error().is(SongRecognitionError::microphoneDenied)) outcome = Outcome::blocked;
          else if (!result.error().is(SongRecognitionError::timedOut)) outcome = Outcome::failed;
          return reply->fail(Connector::shazamKit, outcome, result.error());
        }
        reply->send(Connector::shazamKit, outcome);
      });
}

ConductorCancellationHandle LocalConductorActionExecutor::searchWeb(const Payload::Web& query,
                                                                    const std::shared_ptr<Reply>& reply) {
  const auto mode = query.mode;
  auto answer = [reply, mode, openURL = std::weak_ptr<const OpenURL>(openURL_)](
                    ConductorAsyncResult<ConductorQueryResult, ConductorBackendError> result) {
    const auto connector = webConnector(mode);
    if (result.isCancelled()) return reply->send(connector, Outcome::timedOut);
    if (result.hasError()) {
      const auto* online = result.error().as<ConductorOnlineQueryError>();
      const bool timedOut = online && std::holds_alternative<ConductorOnlineQueryError::TimedOut>(online->value);
      return reply->fail(connector, timedOut ? Outcome::timedOut : Outcome::failed, result.error());
    }
    // Only the general search is taken to the browser here; a fact or news hand-off stays a
    // link in the result for the user to follow.
    const auto* handoff = browserHandoff(result.value());
    if (!handoff || mode != ConductorWebSearchMode::general)
      return reply->send(connector, Outcome::completed, std::move(result).value());
    const auto open = openURL.lock();
    if (open && (*open)(handoff->absoluteString()).answer == ApplicationStart::Answer::started)
      return reply->send(Connector::webSearchHandoff, Outcome::handedOff, std::move(result).value());
    reply->send(Connector::webSearchHandoff, Outcome::failed);
  };
  auto& search = *backends_.knowledgeSearch;
  switch (mode) {
    case ConductorWebSearchMode::fact: return search.lookupFact(query.query, std::move(answer));
    case ConductorWebSearchMode::news: return search.latestNews(query.query, std::move(answer));
    case ConductorWebSearchMode::general: break;
  }
  return search.generalWebSearch(query.query, std::move(answer));
}

}  // namespace kiv
