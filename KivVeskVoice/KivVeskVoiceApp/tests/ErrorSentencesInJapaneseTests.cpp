// Every sentence of the program's error types, read by a Japanese user, is one entry of the
// Japanese table, looked up whole: never the English fallback, and never a sentence put together
// from pieces around a looked-up word. Each value of the table is marked at its start, so a
// sentence that comes whole from the table starts with the mark and holds it once.
#include "KivVeskVoice/ConductorBackends/CalendarEventCreationError.h"
#include "KivVeskVoice/ConductorBackends/LocalFileSearchError.h"
#include "KivVeskVoice/ConductorBackends/SystemOutputAudioError.h"
#include "KivVeskVoice/ConductorBackends/WeatherLookupError.h"
#include "KivVeskVoice/ConductorOrchestration/ConductorSelectedTextContextError.h"
#include "KivVeskVoice/ConductorOrchestration/VoiceConductorPlannerError.h"
#include "KivVeskVoice/HotKeysInsertion/GlobalHotKeyService.h"
#include "KivVeskVoice/HotKeysInsertion/InputMethodCompatibilityService.h"
#include "KivVeskVoice/HotKeysInsertion/TextInsertionServiceError.h"
#include "KivVeskVoice/LocalModel/Gemma4InferenceError.h"
#include "KivVeskVoice/LocalModel/GemmaModelManagerError.h"
#include "KivVeskVoice/LocalModel/VoiceConversationError.h"
#include "KivVeskVoice/LocalModel/VoicePolishError.h"
#include "KivVeskVoice/ModelFiles/ModelFileFailure.h"
#include "KivVeskVoice/Speech/MicrophoneRouteGuard.h"
#include "KivVeskVoice/Speech/NativeASRError.h"
#include "KivVeskVoice/Speech/VoiceRecognitionError.h"
#include "KivVeskVoice/Whisper/WhisperModelManagerError.h"
#include "speechruntime/WhisperInferenceError.h"
#include "textcore/VoiceL10n.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace kiv {
namespace error_sentences_in_japanese {

namespace fs = std::filesystem;

const fs::path kResources = fs::path(KIV_SOURCE_DIR) / "KivVeskVoice" / "Resources";
const std::string kMark = "\u27E6ja\u27E7";

struct Sentence {
  std::string what;
  std::function<std::string()> text;
};

// One sentence for every case of a variant error: `make` builds a case with a payload worth
// reading (byte counts, a status); a case it leaves alone is built empty.
template <class Error, class Make>
void addEveryCase(std::vector<Sentence>& out, const std::string& type, Make make) {
  using Case = typename Error::Case;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (out.push_back({type + " case " + std::to_string(I),
                    [make] {
                      using Alternative = std::variant_alternative_t<I, Case>;
                      return Error(make(std::type_identity<Alternative>{})).errorDescription();
                    }}),
     ...);
  }(std::make_index_sequence<std::variant_size_v<Case>>{});
}

// A case built empty, or with the payload its type asks for.
struct Payloads {
  template <class T>
  T operator()(std::type_identity<T>) const {
    if constexpr (std::is_same_v<T, ModelFileFailure::InsufficientDiskSpace>) {
      return T{809'600'000, 21'000'000};
    } else if constexpr (std::is_same_v<T, ModelFileFailure::InvalidFileSize>) {
      return T{809'600'000, 809'599'999};
    } else if constexpr (std::is_same_v<T, WhisperInferenceError::TranscriptionFailed> ||
                         std::is_same_v<T, InputMethodCompatibilityService::ServiceError::RegistrationFailed>) {
      return T{-6};
    } else if constexpr (std::is_same_v<T, VoiceRecognitionError::CaptureFailed>) {
      return T{"Connection refused"};
    } else {
      return T{};
    }
  }
};

// Every case of a model file's failure, as the manager of `ManagerError` words it.
template <class ManagerError>
void addEveryModelFileFailure(std::vector<Sentence>& out, const std::string& model) {
  using Case = ModelFileFailure::Case;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (out.push_back({"ModelFileFailure case " + std::to_string(I) + " (" + model + ")",
                    [] {
                      using Alternative = std::variant_alternative_t<I, Case>;
                      const ModelFileFailure failure(Payloads{}(std::type_identity<Alternative>{}));
                      return failureDescription<ManagerError>(failure);
                    }}),
     ...);
  }(std::make_index_sequence<std::variant_size_v<Case>>{});
}

template <class Enum, class Describe>
void addEveryValue(std::vector<Sentence>& out, const std::string& type, std::initializer_list<Enum> values,
                   Describe describe) {
  int index = 0;
  for (Enum value : values)
    out.push_back({type + " value " + std::to_string(index++), [describe, value] { return describe(value); }});
}

std::vector<Sentence> everySentence() {
  std::vector<Sentence> out;
  addEveryCase<WhisperModelManagerError>(out, "WhisperModelManagerError", Payloads{});
  addEveryCase<WhisperInferenceError>(out, "WhisperInferenceError", Payloads{});
  addEveryCase<GemmaModelManagerError>(out, "GemmaModelManagerError", Payloads{});
  addEveryCase<VoiceRecognitionError>(out, "VoiceRecognitionError", Payloads{});
  addEveryCase<TextInsertionServiceError>(out, "TextInsertionServiceError", Payloads{});
  addEveryCase<ConductorSelectedTextContextError>(out, "ConductorSelectedTextContextError", Payloads{});
  addEveryCase<SystemOutputAudioError>(out, "SystemOutputAudioError", Payloads{});
  addEveryCase<InputMethodCompatibilityService::ServiceError>(out, "InputMethodCompatibilityService::ServiceError",
                                                              Payloads{});
  addEveryCase<MicrophoneRouteGuard::InspectionError>(out, "MicrophoneRouteGuard::InspectionError", Payloads{});
  using H = GlobalHotKeyService::ServiceError;
  for (const H& error : {H{H::EventHandlerInstallationFailed{-50}}, H{H::HotKeyRegistrationFailed{-50}},
                         H{H::HotKeyRegistrationFailed{HotKeyCenter::hotKeyExistsErr}}, H{H::AlreadyRegistered{}}})
    out.push_back({"GlobalHotKeyService::ServiceError case " + std::to_string(error.value.index()),
                   [error] { return error.errorDescription(); }});
  using N = NativeASRError;
  addEveryValue(out, "NativeASRError", {N::unavailable, N::busy, N::failed, N::timeout, N::invalidModel},
                [](N e) { return errorDescription(e); });
  using C = CalendarEventCreationError;
  addEveryValue(out, "CalendarEventCreationError",
                {C::permissionDenied, C::permissionRestricted, C::noWritableDefaultCalendar, C::invalidTimeZone},
                [](C e) { return localizedDescription(e); });
  // These two give their English sentence, which the executor looks up whole.
  using W = WeatherLookupError;
  addEveryValue(out, "WeatherLookupError", {W::invalidPlace, W::placeNotFound, W::noValidatedObservation},
                [](W e) { return VoiceL10n::lookup(errorDescription(e)); });
  using F = LocalFileSearchError;
  addEveryValue(out, "LocalFileSearchError", {F::invalidQuery, F::finderRejectedQuery, F::fileManagerDidNotAnswer},
                [](F e) { return VoiceL10n::lookup(errorDescription(e)); });
  using P = VoicePolishError;
  addEveryValue(out, "VoicePolishError", {P::unavailable, P::translationUnavailable, P::inputTooLong, P::emptyResponse},
                [](P e) { return localizedDescription(e); });
  using G = Gemma4InferenceError;
  addEveryValue(out, "Gemma4InferenceError",
                {G::modelUnavailable, G::modelLoadFailed, G::contextCreationFailed, G::inputTooLong,
                 G::tokenizationFailed, G::decodeFailed, G::samplingFailed, G::emptyResponse, G::cancelled},
                [](G e) { return localizedDescription(e); });
  using V = VoiceConversationError;
  addEveryValue(out, "VoiceConversationError",
                {V::storageLimit, V::storageUnavailable, V::inputTooLong, V::diskFull},
                [](V e) { return localizedDescription(e); });
  using D = VoiceConductorPlannerError;
  addEveryValue(out, "VoiceConductorPlannerError",
                {D::ambiguous, D::rejectedInput, D::noSafeAction, D::onDeviceModelUnavailable, D::invalidModelSelection,
                 D::calendarDetailsRequired},
                [](D e) { return localizedDescription(e); });
  // Every failure of a model file, as each manager words it, and every way a transfer ends.
  addEveryModelFileFailure<WhisperModelManagerError>(out, "Whisper");
  addEveryModelFileFailure<GemmaModelManagerError>(out, "local AI");
  using DC = DownloadErrorCode;
  for (DC code : {DC::cancelled, DC::timedOut, DC::badURL, DC::unsupportedURL, DC::cannotFindHost,
                  DC::cannotConnectToHost, DC::secureConnectionFailed, DC::networkConnectionLost,
                  DC::badServerResponse, DC::tooManyRedirects, DC::cannotWriteToFile, DC::unknown}) {
    for (int systemError : {0, ENOSPC, EIO}) {
      DownloadError error = makeDownloadError(code);
      error.systemError = systemError;
      out.push_back({"transfer " + std::to_string(static_cast<int>(code)) + " errno " + std::to_string(systemError),
                     [error] {
                       return failureDescription<WhisperModelManagerError>(
                           downloadFailure(error, std::chrono::seconds(30)));
                     }});
    }
  }
  return out;
}

class ErrorSentencesInJapanese : public ::testing::Test {
 protected:
  void SetUp() override {
    auto ja = VoiceL10n::readTable(VoiceL10n::tablePath(kResources, "ja"));
    auto en = VoiceL10n::readTable(VoiceL10n::tablePath(kResources, "en"));
    ASSERT_TRUE(ja && en);
    japanese = *ja;
    for (auto& [key, value] : *ja) value = kMark + value;
    VoiceL10n::setLocale("ja_JP");
    VoiceL10n::setTables(std::move(*ja), std::move(*en));
  }
  void TearDown() override {
    VoiceL10n::setTable({});
    VoiceL10n::setLocale("en_US");
  }

  std::map<std::string, std::string, std::less<>> japanese;
};

TEST_F(ErrorSentencesInJapanese, EveryCaseIsOneWholeEntryOfTheJapaneseTable) {
  const auto sentences = everySentence();
  ASSERT_GT(sentences.size(), 60u);
  for (const auto& sentence : sentences) {
    const std::string text = sentence.text();
    SCOPED_TRACE(sentence.what + ": " + text);
    EXPECT_TRUE(text.starts_with(kMark)) << "not the Japanese table's entry";
    EXPECT_EQ(text.find(kMark, kMark.size()), std::string::npos) << "put together from several entries";
  }
}

// The two with byte counts read as the Japanese table words them, the counts in their places.
TEST_F(ErrorSentencesInJapanese, ByteCountsStandInTheJapaneseSentence) {
  VoiceL10n::setTables(japanese, {});
  EXPECT_EQ(WhisperModelManagerError(ModelFileFailure::InsufficientDiskSpace{809'600'000, 21'000'000}).errorDescription(),
            "\u7A7A\u304D\u5BB9\u91CF\u304C\u8DB3\u308A\u307E\u305B\u3093\u3002809.6 MB \u5FC5\u8981\u3067\u3059\u304C"
            "\u3001\u7A7A\u304D\u306F 21 MB \u3067\u3059\u3002");
  const std::string size = WhisperModelManagerError(ModelFileFailure::InvalidFileSize{809'600'000, 809'599'999})
                               .errorDescription();
  EXPECT_TRUE(size.starts_with("\u30C0\u30A6\u30F3\u30ED\u30FC\u30C9")) << size;
  EXPECT_LT(size.find("809.6 MB"), size.rfind("809.6 MB")) << size;
  // A library's status code stays in the log, out of the sentence.
  EXPECT_EQ(WhisperInferenceError(WhisperInferenceError::TranscriptionFailed{-6}).errorDescription().find("-6"),
            std::string::npos);
  using Helper = InputMethodCompatibilityService::ServiceError;
  EXPECT_EQ(Helper(Helper::RegistrationFailed{-1}).errorDescription().find("-1"), std::string::npos);
  using Route = MicrophoneRouteGuard::InspectionError;
  EXPECT_EQ(Route(Route::CoreAudioFailure{"read the input", 6}).errorDescription().find('6'), std::string::npos);
  EXPECT_EQ(SystemOutputAudioError(SystemOutputAudioError::CoreAudioFailure{"set the volume", 6})
                .errorDescription()
                .find('6'),
            std::string::npos);
  using HotKey = GlobalHotKeyService::ServiceError;
  EXPECT_EQ(HotKey{HotKey::HotKeyRegistrationFailed{-50}}.errorDescription().find("50"), std::string::npos);
}

}  // namespace error_sentences_in_japanese
}  // namespace kiv
