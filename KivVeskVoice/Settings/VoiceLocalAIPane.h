#pragma once
// The Local AI pane: every local model in one form. Outside onboarding it shows the model
// guide, the speech engine section, the Whisper section (only while the standard engine is
// selected), the language model card with its footer, "How your text is finished" (fidelity
// and translation pickers) and "How it works". The onboarding variant shows the guide, the
// Whisper section above the engine section, and a note that the language model can be added
// later. The pane chooses texts and calls the managers and the session controller; it keeps
// nothing but the removal alert's flag.
#include "KivVeskVoice/LocalModel/Gemma4ModelDescriptor.h"
#include "KivVeskVoice/LocalModel/GemmaModelManager.h"
#include "KivVeskVoice/LocalModel/GemmaModelState.h"
#include "KivVeskVoice/NativeASR/NativeASRManager.h"
#include "KivVeskVoice/Settings/VoiceLocalAIController.h"
#include "KivVeskVoice/Settings/VoiceModelFilePresentation.h"
#include "KivVeskVoice/Speech/NativeASREngine.h"
#include "KivVeskVoice/Whisper/WhisperModelManager.h"
#include "platform/Workspace.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// The sections of the form, top to bottom.
enum class VoiceLocalAISection { guide, whisper, speechEngine, gemmaNote, gemmaCard, textFinishing, howItWorks };

struct VoiceLocalAISettingsInputs {
  bool isOnboarding = false;
  bool isBusy = false;
  std::string speechRecognitionEngineTitle;
  bool speechModelCannotLoad = false;
  std::string localAIEngineTitle;
  GemmaRuntimeState runtimeState;
  VoiceFidelityMode fidelityMode = VoiceFidelityMode::clean;
  VoiceTranslationTarget translationTarget = VoiceTranslationTarget::none;
  GemmaModelState modelState = GemmaModelState::NotInstalled{};
  Gemma4ModelDescriptor descriptor;
  NativeASREngine speechSelection = NativeASREngine::standard;
  bool experimentalEngineRuns = true;  // false: Whisper serves whatever is chosen
  bool confirmsRemoval = false;
};

struct VoiceLocalAISettingsModel {
  static constexpr std::string_view onboardingIdentifier = "voice.models.onboarding";
  static constexpr std::string_view managerIdentifier = "voice.models.manager";

  enum class PrimaryAction { download, cancelDownload, retryRuntime, none };

  // Onboarding: the language model is optional and can come later.
  struct GemmaNote {
    std::string header;
    VoiceLabelModel label;
    std::string detail;
    friend bool operator==(const GemmaNote&, const GemmaNote&) = default;
  };
  struct GemmaCard {
    std::string header;
    std::string symbol;
    VoiceColor symbolColor = VoiceColor::purple;
    std::string title;
    std::string description;
    VoiceLabelModel state;
    std::optional<VoiceLabelModel> runtime;  // only while the file is ready
    VoiceModelFileProgress progress;
    std::optional<std::string> failureMessage;      // the file's failure
    std::optional<std::string> loadFailureMessage;  // the load's failure, only while the file is ready
    VoiceSettingsButton primaryButton;
    PrimaryAction primaryAction = PrimaryAction::none;
    std::optional<VoiceSettingsButton> removeButton;  // only while the file is ready
    // Footer.
    std::string downloadSize;
    std::string integrityNote;
    VoiceSettingsLink officialModel;
    VoiceSettingsLink license;
    friend bool operator==(const GemmaCard&, const GemmaCard&) = default;
  };
  template <class Value>
  struct Picker {
    std::string label;
    std::vector<std::pair<Value, std::string>> rows;  // value and title, declaration order
    Value selection{};
    bool isEnabled = true;
    friend bool operator==(const Picker&, const Picker&) = default;
  };
  struct TextFinishing {
    std::string header;
    Picker<VoiceFidelityMode> fidelity;
    std::string fidelityCaption;
    Picker<VoiceTranslationTarget> translation;
    std::string translationAvailability;
    friend bool operator==(const TextFinishing&, const TextFinishing&) = default;
  };
  struct HowItWorks {
    std::string header;
    std::vector<std::pair<std::string, std::string>> rows;  // label, value
    std::string detail;
    friend bool operator==(const HowItWorks&, const HowItWorks&) = default;
  };

  std::string accessibilityIdentifier;
  // What assistive technology reads for the pane, never its identifier.
  std::string accessibilityLabel;
  bool isOnboarding = false;
  std::vector<VoiceLocalAISection> sections;
  // Present exactly when their section is listed.
  std::optional<GemmaNote> gemmaNote;
  std::optional<GemmaCard> gemmaCard;
  std::optional<TextFinishing> textFinishing;
  std::optional<HowItWorks> howItWorks;
  // The Whisper section's arguments.
  bool isBusy = false;
  std::string speechRecognitionEngineTitle;
  bool speechModelCannotLoad = false;
  // The engine section's hint towards the Whisper section below it (not in onboarding).
  bool showsStandardHint = true;
  std::optional<VoiceSettingsAlert> removalAlert;
  friend bool operator==(const VoiceLocalAISettingsModel&, const VoiceLocalAISettingsModel&) = default;

  static VoiceLocalAISettingsModel make(const VoiceLocalAISettingsInputs& inputs);
  // The card's state line and its runtime line, by the tables.
  static std::string runtimeStateTitle(const GemmaRuntimeState& state);
  static VoiceLabelModel runtimeLabel(const GemmaRuntimeState& state);
  static std::string translationAvailabilityText(const GemmaRuntimeState& runtime, const GemmaModelState& model);
  static std::string howItWorksDetail(const GemmaRuntimeState& runtime);
};

// The services the pane works on; each must outlive the pane (and its view).
struct VoiceLocalAIServices {
  VoiceLocalAIController& model;
  GemmaModelManager& gemmaModelManager;
  WhisperModelManager& whisperModelManager;
  NativeASRManager& nativeASR;
  // Opens the model and licence links in the browser.
  Workspace& workspace;
};

class VoiceLocalAIPane {
 public:
  VoiceLocalAIPane(VoiceLocalAIServices services, bool isOnboarding)
      : services_(services), isOnboarding_(isOnboarding) {}

  const VoiceLocalAIServices& services() const { return services_; }
  bool isOnboarding() const { return isOnboarding_; }
  VoiceLocalAISettingsInputs inputs() const;
  VoiceLocalAISettingsModel model() const { return VoiceLocalAISettingsModel::make(inputs()); }

  // The two pickers write the controller, which stores the value. A picker the model shows
  // disabled writes nothing.
  void setFidelityMode(VoiceFidelityMode mode);
  void setTranslationTarget(VoiceTranslationTarget target);
  // The card's main button: downloads, cancels, loads the model or does nothing, by the model
  // the pane shows now; a button shown disabled does nothing.
  void pressPrimary();
  // "Remove…" only asks for confirmation. The alert's "Remove" turns translation off first
  // (also when it is already off), then removes the model file.
  void requestRemoval();
  bool confirmsRemoval() const { return confirmsRemoval_; }
  void confirmRemoval();
  void cancelRemoval() { confirmsRemoval_ = false; }
  // Opens a card's link (either card's); false when it has no address (the model is not pinned)
  // or nothing could open it.
  bool openLink(const VoiceSettingsLink& link);

 private:
  VoiceLocalAIServices services_;
  bool isOnboarding_;
  bool confirmsRemoval_ = false;
};

}  // namespace kiv
