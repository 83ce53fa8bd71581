#include "KivVeskVoice/Settings/Qt/VoiceGeneralSettingsForm.h"

#include "KivVeskVoice/HotKeysInsertion/Views/RecorderButton.h"
#include "KivVeskVoice/HotKeysInsertion/Views/VoiceShortcutRecorder.h"
#include "KivVeskVoice/Settings/Qt/VoiceInputCompatibilitySettings.h"
#include "KivVeskVoice/Settings/Qt/VoiceShellOverlaySettings.h"
#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"
#include "KivVeskVoice/SharedViews/VoiceCardParts.h"
#include "KivVeskVoice/Shell/Qt/VoiceRecognitionLanguagePicker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace kiv {

namespace {

QLabel* captionNote(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFont(voiceFont(VoiceTextStyle::caption));
  label->setWordWrap(true);
  setTextColor(label, VoiceColor::secondary);
  return label;
}

QLabel* statusLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setFont(voiceFont(VoiceTextStyle::caption, QFont::Medium));
  label->setWordWrap(true);
  return label;
}

void showStatus(QLabel* label, const VoiceLabelModel& model) {
  label->setText(voiceLabelText(model.systemImage, toQString(model.text)));
  label->setAccessibleName(toQString(model.text));
  setTextColor(label, model.color);
}

// A section of the grouped form: a plain header over its rows.
QGroupBox* section(QWidget* parent, const char* name) {
  auto* box = new QGroupBox(parent);
  box->setObjectName(name);
  return box;
}

}  // namespace

VoiceGeneralSettingsModel::Inputs VoiceGeneralSettingsForm::inputs(const VoiceAppControlling& model) {
  VoiceGeneralSettingsModel::Inputs in;
  in.onDeviceOnly = model.onDeviceOnly();
  in.routeGuardEnabled = model.routeGuardEnabled();
  in.fidelityMode = model.fidelityMode();
  in.speechRecognitionEngineTitle = model.speechRecognitionEngineTitle();
  in.effectiveSpeechIsLocal = model.effectiveSpeechIsLocal();
  in.isBusy = model.isBusy();
  in.dictationKey = model.desktopKey(VoiceInteractionMode::dictation);
  in.conductorKey = model.desktopKey(VoiceInteractionMode::conductor);
  in.pushToTalkShortcutDisplayName = shortcutDisplayName(in.dictationKey, model.pushToTalkShortcutDisplayName(), false);
  in.isHotKeyRegistered = model.isHotKeyRegistered();
  in.isConductorHotKeyRegistered = model.isConductorHotKeyRegistered();
  in.desktopShortcutHint = model.desktopShortcutHint();
  in.keyBindingPlace = model.keyBindingPlace();
  in.accessibilityPermission = model.accessibilityPermission();
  in.inputMonitoringPermission = model.inputMonitoringPermission();
  in.shortcutMessage = model.shortcutMessage();
  in.conductorKeyName = shortcutDisplayName(in.conductorKey, model.conductorShortcutDisplayName(), true);
  in.conductorKeysym = model.conductorKey();
  return in;
}

VoiceGeneralSettingsForm::VoiceGeneralSettingsForm(VoiceAppControlling& model, QWidget* parent)
    : QScrollArea(parent), model_(model), translator_(model.keyboardLayout()) {
  setObjectName("voice.settings.general");
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  form_ = new QWidget(this);
  form_->setObjectName("voice.settings.general.form");
  auto* column = new QVBoxLayout(form_);
  column->setContentsMargins(16, 12, 16, 16);
  column->setSpacing(12);

  // Recognition.
  recognition_ = section(form_, "voice.settings.general.recognition");
  auto* recognition = new QFormLayout(recognition_);
  languages_ = new VoiceRecognitionLanguagePicker(model_, recognition_);
  recognition->addRow(languages_);
  onDevice_ = new QCheckBox(recognition_);
  onDevice_->setObjectName("voice.settings.general.onDeviceOnly");
  connect(onDevice_, &QCheckBox::toggled, this, [this](bool on) {
    if (!rendering_) model_.setOnDeviceOnly(on);
  });
  recognition->addRow(onDevice_);
  engineRow_ = new QLabel(recognition_);
  engine_ = new QLabel(recognition_);
  engine_->setObjectName("voice.settings.general.engine");
  engine_->setWordWrap(true);
  engine_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  recognition->addRow(engineRow_, engine_);
  speechNote_ = captionNote(recognition_);
  speechNote_->setObjectName("voice.settings.general.speechNote");
  recognition->addRow(speechNote_);
  column->addWidget(recognition_);

  // Output.
  output_ = section(form_, "voice.settings.general.output");
  auto* output = new QFormLayout(output_);
  fidelityRow_ = new QLabel(output_);
  fidelity_ = new QComboBox(output_);
  fidelity_->setObjectName("voice.settings.general.fidelity");
  fidelityRow_->setBuddy(fidelity_);
  connect(fidelity_, &QComboBox::activated, this, [this](int index) {
    if (rendering_ || index < 0 || index >= static_cast<int>(shown_.fidelityOptions.size())) return;
    model_.setFidelityMode(shown_.fidelityOptions[index].mode);
  });
  output->addRow(fidelityRow_, fidelity_);
  routeGuard_ = new QCheckBox(output_);
  routeGuard_->setObjectName("voice.settings.general.routeGuard");
  connect(routeGuard_, &QCheckBox::toggled, this, [this](bool on) {
    if (!rendering_) model_.setRouteGuardEnabled(on);
  });
  output->addRow(routeGuard_);
  column->addWidget(output_);

  // Browser & app compatibility.
  compatibilityBox_ = section(form_, "voice.settings.general.compatibility");
  auto* compatibility = new QVBoxLayout(compatibilityBox_);
  compatibility_ = new VoiceInputCompatibilitySettings(model_, compatibilityBox_);
  compatibility->addWidget(compatibility_);
  // Where the overlay needs the desktop shell's extension to show above other windows (GNOME).
  if (ShellOverlayExtension* extension = model_.overlayExtension()) {
    shellOverlay_ = new VoiceShellOverlaySettings(*extension, compatibilityBox_);
    compatibility->addWidget(shellOverlay_);
  }
  column->addWidget(compatibilityBox_);

  // Shortcut.
  shortcut_ = section(form_, "voice.settings.general.shortcut");
  auto* shortcut = new QFormLayout(shortcut_);
  dictationRow_ = new QLabel(shortcut_);
  auto* dictation = new QWidget(shortcut_);
  auto* dictationColumn = new QVBoxLayout(dictation);
  dictationColumn->setContentsMargins(0, 0, 0, 0);
  dictationColumn->setSpacing(5);
  recorder_ = VoiceShortcutRecorder{}.makeView(translator_, dictation);
  recorder_->setObjectName("voice.settings.general.recorder");
  // Where the desktop binds the key: its name in place of the recorder.
  dictationKey_ = new QLabel(dictation);
  dictationKey_->setObjectName("voice.settings.general.dictationKey");
  dictationStatus_ = statusLabel(dictation, "voice.settings.general.dictationStatus");
  // One line under the key: wrapped, the right-aligned label would be cut to the key's width.
  dictationStatus_->setWordWrap(false);
  dictationColumn->addWidget(recorder_, 0, Qt::AlignRight);
  dictationColumn->addWidget(dictationKey_, 0, Qt::AlignRight);
  dictationColumn->addWidget(dictationStatus_, 0, Qt::AlignRight);
  shortcut->addRow(dictationRow_, dictation);

  conductorRow_ = new QLabel(shortcut_);
  auto* conductor = new QWidget(shortcut_);
  auto* conductorColumn = new QVBoxLayout(conductor);
  conductorColumn->setContentsMargins(0, 0, 0, 0);
  conductorColumn->setSpacing(5);
  conductorKey_ = new QLabel(conductor);
  conductorKey_->setObjectName("voice.settings.general.conductorKey");
  QFont mono = voiceFont(VoiceTextStyle::body, QFont::Medium);
  mono.setStyleHint(QFont::Monospace);
  mono.setFamily("monospace");
  conductorKey_->setFont(mono);
  dictationKey_->setFont(mono);
  // Beside the dictation key's recorder: the Conductor key, chosen from the keys it may be.
  conductorKeyChooser_ = new QComboBox(conductor);
  conductorKeyChooser_->setObjectName("voice.settings.general.conductorKeyChooser");
  connect(conductorKeyChooser_, &QComboBox::activated, this, [this](int index) {
    const QVariant keysym = conductorKeyChooser_->itemData(index);
    if (keysym.isValid()) model_.setConductorKey(keysym.toString().toStdString());
  });
  conductorStatus_ = statusLabel(conductor, "voice.settings.general.conductorStatus");
  conductorStatus_->setWordWrap(false);
  conductorColumn->addWidget(conductorKey_, 0, Qt::AlignRight);
  conductorColumn->addWidget(conductorKeyChooser_, 0, Qt::AlignRight);
  conductorColumn->addWidget(conductorStatus_, 0, Qt::AlignRight);
  shortcut->addRow(conductorRow_, conductor);
  conductorKeyNote_ = captionNote(shortcut_);
  conductorKeyNote_->setObjectName("voice.settings.general.conductorKeyNote");
  shortcut->addRow(conductorKeyNote_);
  desktopKeysNote_ = captionNote(shortcut_);
  desktopKeysNote_->setObjectName("voice.settings.general.desktopKeysNote");
  desktopKeysNote_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  shortcut->addRow(desktopKeysNote_);
  desktopShortcutNote_ = captionNote(shortcut_);
  desktopShortcutNote_->setObjectName("voice.settings.general.desktopShortcutNote");
  desktopShortcutNote_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  shortcut->addRow(desktopShortcutNote_);

  separateKeysNote_ = captionNote(shortcut_);
  holdNote_ = captionNote(shortcut_);
  accessibilityStatus_ = statusLabel(shortcut_, "voice.settings.general.accessibilityStatus");
  accessibilityNote_ = captionNote(shortcut_);
  inputMonitoringStatus_ = statusLabel(shortcut_, "voice.settings.general.inputMonitoringStatus");
  systemShortcutNote_ = captionNote(shortcut_);
  shortcutMessage_ = captionNote(shortcut_);
  shortcutMessage_->setObjectName("voice.settings.general.shortcutMessage");
  shortcutMessage_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  for (QLabel* row : {separateKeysNote_, holdNote_, accessibilityStatus_, accessibilityNote_, inputMonitoringStatus_,
                      systemShortcutNote_, shortcutMessage_}) {
    shortcut->addRow(row);
  }
  column->addWidget(shortcut_);
  column->addStretch(1);
  setWidget(form_);
  render();
}

VoiceGeneralSettingsForm::~VoiceGeneralSettingsForm() {
  // A recording ends with the form, so the controller never believes a gone recorder records.
  VoiceShortcutRecorder::dismantleView(*recorder_);
}

void VoiceGeneralSettingsForm::render() {
  auto m = VoiceGeneralSettingsModel::make(inputs(model_));
  rendering_ = true;
  form_->setEnabled(m.formIsEnabled);

  recognition_->setTitle(buttonText(toQString(m.recognitionHeader)));
  onDevice_->setText(buttonText(toQString(m.onDeviceTitle)));
  onDevice_->setChecked(m.onDeviceOnly);
  engineRow_->setText(toQString(m.engineRowTitle));
  engine_->setText(toQString(m.engineTitle));
  speechNote_->setText(toQString(m.speechNote));

  output_->setTitle(buttonText(toQString(m.outputHeader)));
  fidelityRow_->setText(toQString(m.fidelityTitle));
  if (m.fidelityOptions != shown_.fidelityOptions) {
    fidelity_->clear();
    for (const auto& option : m.fidelityOptions) fidelity_->addItem(toQString(option.title));
  }
  for (size_t i = 0; i < m.fidelityOptions.size(); ++i) {
    if (m.fidelityOptions[i].mode == m.fidelityMode) fidelity_->setCurrentIndex(static_cast<int>(i));
  }
  routeGuard_->setText(buttonText(toQString(m.routeGuardTitle)));
  routeGuard_->setChecked(m.routeGuardEnabled);

  compatibilityBox_->setTitle(buttonText(toQString(m.compatibilityHeader)));
  compatibility_->render();
  if (shellOverlay_) shellOverlay_->render();

  shortcut_->setTitle(buttonText(toQString(m.shortcutHeader)));
  dictationRow_->setText(toQString(m.dictationRowTitle));
  VoiceShortcutRecorder recorder;
  recorder.shortcut = model_.pushToTalkShortcut();
  recorder.displayName = m.dictationDisplayName;
  recorder.isEnabled = m.recorderIsEnabled;
  recorder.onCommit = [this](VoicePushToTalkShortcut s) { model_.updatePushToTalkShortcut(s); };
  recorder.onValidationError = [this](VoicePushToTalkShortcut::Validation v) {
    model_.reportShortcutValidationError(v);
  };
  recorder.onRecordingChanged = [this](bool recording) { model_.setShortcutRecorderIsActive(recording); };
  recorder.updateView(*recorder_);
  recorder_->setVisible(m.recorderIsShown);
  dictationKey_->setText(toQString(m.dictationDisplayName));
  dictationKey_->setVisible(!m.recorderIsShown);
  showStatus(dictationStatus_, m.dictationStatus);
  conductorRow_->setText(toQString(m.conductorRowTitle));
  conductorKey_->setText(toQString(m.conductorKey));
  conductorKey_->setVisible(m.conductorKeyOptions.empty());
  conductorKeyChooser_->setVisible(!m.conductorKeyOptions.empty());
  conductorKeyChooser_->setAccessibleName(toQString(m.conductorRowTitle));
  conductorKeyChooser_->setEnabled(m.conductorKeyChooserIsEnabled);
  conductorKeyChooser_->clear();
  for (const auto& option : m.conductorKeyOptions) {
    conductorKeyChooser_->addItem(toQString(option.title), toQString(option.keysym));
    if (option.keysym == m.conductorKeySelection) conductorKeyChooser_->setCurrentIndex(conductorKeyChooser_->count() - 1);
  }
  showStatus(conductorStatus_, m.conductorStatus);
  conductorKeyNote_->setText(toQString(m.conductorKeyNote));
  conductorKeyNote_->setVisible(!m.conductorKeyNote.empty());
  desktopKeysNote_->setVisible(m.desktopKeysNote.has_value());
  desktopKeysNote_->setText(toQString(m.desktopKeysNote.value_or(std::string())));
  desktopShortcutNote_->setVisible(m.desktopShortcutNote.has_value());
  desktopShortcutNote_->setText(toQString(m.desktopShortcutNote.value_or(std::string())));
  separateKeysNote_->setText(toQString(m.separateKeysNote));
  holdNote_->setText(toQString(m.holdNote));
  showStatus(accessibilityStatus_, m.accessibilityStatus);
  accessibilityNote_->setText(toQString(m.accessibilityNote));
  showStatus(inputMonitoringStatus_, m.inputMonitoringStatus);
  systemShortcutNote_->setText(toQString(m.systemShortcutNote));
  shortcutMessage_->setVisible(m.shortcutMessage.has_value());
  shortcutMessage_->setText(toQString(m.shortcutMessage.value_or(std::string())));
  shown_ = std::move(m);
  rendering_ = false;
}

}  // namespace kiv
