#include "KivVeskVoice/Shell/Qt/VoiceMenuBarContentView.h"

#include "KivVeskVoice/ControllerSurface/AppScenes.h"
#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"
#include "KivVeskVoice/Shell/Qt/VoiceBrandMark.h"
#include "KivVeskVoice/Shell/VoiceAppControllingInputs.h"
#include "textcore/VoiceL10n.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kiv {

namespace {
using Kind = VoiceMenuBarElementKind;
using Action = VoiceMenuBarAction;
namespace MenuLayout = VoiceMenuBarLayout;

// The widest the key column grows to keep its status on one line: half the panel.
constexpr int kShortcutColumnMaximumWidth = 160;

QLabel* makeLabel(QWidget* parent, const QString& text, VoiceTextStyle style, VoiceColor color,
                  QFont::Weight weight = QFont::Normal) {
  auto* label = new QLabel(text, parent);
  label->setFont(voiceFont(style, weight));
  label->setWordWrap(true);
  setTextColor(label, color);
  return label;
}

QFrame* makeDivider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

void tint(QPushButton* button, VoiceColor color) {
  QPalette palette = button->palette();
  palette.setColor(QPalette::ButtonText, voiceColor(color));
  button->setPalette(palette);
}

// The identifier of an element's widget, for tests and accessibility tools.
QString elementName(Kind kind) {
  switch (kind) {
    case Kind::header:
      return "voice.panel.header";
    case Kind::languageLine:
      return "voice.panel.language";
    case Kind::getSpeechModel:
      return "voice.panel.getSpeechModel";
    case Kind::reviewPendingAction:
      return "voice.panel.review";
    case Kind::dictationRow:
      return "voice.panel.dictation";
    case Kind::conductorRow:
      return "voice.panel.conductor";
    case Kind::accessibilityLine:
      return "voice.panel.accessibility";
    case Kind::cancel:
      return "voice.panel.cancel";
    case Kind::copyGroup:
      return "voice.panel.copy";
    case Kind::cancelPendingAction:
      return "voice.panel.cancelPendingAction";
    case Kind::viewLatestReceipt:
      return "voice.panel.receipt";
    case Kind::divider:
      return "voice.panel.divider";
    case Kind::openMainWindow:
      return "voice.panel.openMain";
    case Kind::gettingStarted:
      return "voice.panel.gettingStarted";
    case Kind::settingsMenu:
      return "voice.panel.settings";
    case Kind::quit:
      return "voice.panel.quit";
  }
  return {};
}
}  // namespace

VoiceMenuBarContentView::VoiceMenuBarContentView(Context context, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), context_(std::move(context)) {
  setObjectName("voice.panel");
  // Its name for a screen reader, which lists the program's windows by their titles.
  setWindowTitle(toQString(VoiceL10n::format("KivVoice Panel")));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  // The width is fixed, the height follows the content.
  layout_->setSizeConstraint(QLayout::SetFixedSize);
  inputs_ = menuBarInputs(context_.model);
  rebuild();
  modelChanged_ = context_.model.changed.connect([this] { refresh(); });
}

VoiceMenuBarContentView::~VoiceMenuBarContentView() = default;

void VoiceMenuBarContentView::refresh() {
  auto next = menuBarInputs(context_.model);
  if (next == inputs_) return;
  inputs_ = std::move(next);
  rebuild();
}

void VoiceMenuBarContentView::rebuild() {
  elements_ = VoiceMenuBarRules::elements(inputs_);
  // The clicked button may be the one being replaced: the old content goes once its click ends.
  if (content_) {
    content_->hide();
    layout_->removeWidget(content_);
    content_->deleteLater();
  }
  content_ = new QWidget(this);
  content_->setFixedWidth(MenuLayout::width);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(MenuLayout::padding, MenuLayout::padding, MenuLayout::padding, MenuLayout::padding);
  column->setSpacing(MenuLayout::spacing);
  for (const auto& element : elements_) {
    QWidget* w = makeElement(element, content_);
    w->setObjectName(elementName(element.kind));
    column->addWidget(w);
  }
  layout_->addWidget(content_);
  // Shown now, not when the layout gets to it: until then the fixed-size panel measured an empty
  // content and shrank to nothing, which hides the window and takes its activation, so the panel
  // closed at every change of what it shows.
  if (isVisible()) content_->show();
}

QWidget* VoiceMenuBarContentView::makeElement(const VoiceMenuBarElement& e, QWidget* parent) {
  auto makeButton = [this, &e](QWidget* owner, const QString& text) {
    auto* button = new QPushButton(buttonText(text), owner);
    button->setAutoDefault(false);
    button->setEnabled(e.isEnabled);
    QObject::connect(button, &QPushButton::clicked, this,
                     [this, action = e.action, tab = e.settingsTab] { perform(action, tab); });
    return button;
  };
  switch (e.kind) {
    case Kind::header: {
      auto* box = new QWidget(parent);
      auto* row = new QHBoxLayout(box);
      row->setContentsMargins(0, 0, 0, 0);
      row->setSpacing(MenuLayout::rowSpacing);
      row->addWidget(new VoiceBrandMark(MenuLayout::brandMarkSize, box), 0, Qt::AlignVCenter);
      auto* texts = new QVBoxLayout;
      texts->setSpacing(2);
      texts->addWidget(makeLabel(box, toQString(VoiceL10n::format("KivVoice")), VoiceTextStyle::headline,
                                 VoiceColor::primary));
      auto* status = makeLabel(box, voiceLabelText(e.systemImage, toQString(e.title)), VoiceTextStyle::caption,
                               e.isHighlighted ? VoiceColor::red : VoiceColor::secondary);
      status->setObjectName("voice.panel.status");
      texts->addWidget(status);
      row->addLayout(texts, 1);
      return box;
    }
    case Kind::languageLine:
      return makeLabel(parent, toQString(e.title), VoiceTextStyle::caption, VoiceColor::secondary);
    case Kind::accessibilityLine:
      return makeLabel(parent, voiceLabelText(e.systemImage, toQString(e.title)), VoiceTextStyle::caption,
                       e.isHighlighted ? VoiceColor::green : VoiceColor::orange);
    case Kind::getSpeechModel: {
      auto* button = makeButton(parent, voiceLabelText(e.systemImage, toQString(e.title)));
      button->setAccessibleName(toQString(e.title));
      tint(button, VoiceColor::orange);
      return button;
    }
    case Kind::reviewPendingAction: {
      auto* button = makeButton(parent, voiceLabelText(e.systemImage, toQString(e.title)));
      button->setAccessibleName(toQString(e.title));
      button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      QPalette prominent = button->palette();
      prominent.setColor(QPalette::Button, voiceColor(VoiceColor::accent));
      prominent.setColor(QPalette::ButtonText, Qt::white);
      button->setPalette(prominent);
      return button;
    }
    case Kind::dictationRow:
    case Kind::conductorRow: {
      const auto& r = *e.row;
      auto* box = new QWidget(parent);
      auto* row = new QHBoxLayout(box);
      row->setContentsMargins(0, 0, 0, 0);
      row->setSpacing(MenuLayout::rowSpacing);
      auto* button = makeButton(box, voiceLabelText(r.systemImage, toQString(r.title)));
      button->setAccessibleName(toQString(r.title));
      button->setObjectName("voice.panel.rowButton");
      button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      tint(button, r.isActive ? VoiceColor::red : VoiceColor::accent);
      row->addWidget(button, 1);
      auto* keyColumn = new QWidget(box);
      keyColumn->setFixedWidth(MenuLayout::shortcutColumnWidth);
      auto* keys = new QVBoxLayout(keyColumn);
      keys->setContentsMargins(0, 0, 0, 0);
      keys->setSpacing(1);
      auto* key = makeLabel(keyColumn, toQString(r.shortcut), VoiceTextStyle::caption, VoiceColor::primary,
                            QFont::DemiBold);
      QFont mono = key->font();
      mono.setStyleHint(QFont::Monospace);
      mono.setFamily("DejaVu Sans Mono");
      key->setFont(mono);
      key->setObjectName("voice.panel.shortcut");
      key->setAlignment(Qt::AlignRight);
      auto* readiness = makeLabel(keyColumn, voiceLabelText(r.readinessSystemImage, toQString(r.readinessTitle)),
                                  VoiceTextStyle::caption, r.isReady ? VoiceColor::green : VoiceColor::orange);
      readiness->setObjectName("voice.panel.readiness");
      readiness->setAlignment(Qt::AlignRight);
      // Japanese breaks between any two characters ("準備完" over "了"): a status that fits in
      // half the panel keeps one line and widens its column; a longer one wraps.
      const int needed = QFontMetrics(readiness->font()).horizontalAdvance(readiness->text()) + 4;
      if (needed <= kShortcutColumnMaximumWidth) {
        keyColumn->setFixedWidth(std::max(MenuLayout::shortcutColumnWidth, needed));
        readiness->setWordWrap(false);
      }
      keys->addWidget(key);
      keys->addWidget(readiness);
      row->addWidget(keyColumn, 0, Qt::AlignVCenter);
      return box;
    }
    case Kind::cancel:
    case Kind::openMainWindow:
    case Kind::gettingStarted:
    case Kind::quit:
      return makeButton(parent, toQString(e.title));
    case Kind::copyGroup:
    case Kind::cancelPendingAction:
    case Kind::viewLatestReceipt: {
      // A divider above the button; the copy group adds the exact-undo line under it.
      auto* box = new QWidget(parent);
      auto* column = new QVBoxLayout(box);
      column->setContentsMargins(0, 0, 0, 0);
      column->setSpacing(MenuLayout::spacing);
      column->addWidget(makeDivider(box));
      auto* button = makeButton(box, toQString(e.title));
      if (e.kind == Kind::cancelPendingAction) tint(button, VoiceColor::red);
      column->addWidget(button, 0, Qt::AlignLeft);
      if (!e.detail.empty()) {
        auto* undo = makeLabel(box, toQString(e.detail), VoiceTextStyle::caption, VoiceColor::secondary);
        undo->setObjectName("voice.panel.undo");
        column->addWidget(undo);
      }
      return box;
    }
    case Kind::divider:
      return makeDivider(parent);
    case Kind::settingsMenu: {
      auto* button = new QPushButton(buttonText(voiceLabelText(e.systemImage, toQString(e.title))), parent);
      // A screen reader reads the title, not the symbol drawn before it.
      button->setAccessibleName(toQString(e.title));
      button->setAutoDefault(false);
      auto* menu = new QMenu(button);
      for (const auto& item : VoiceMenuBarRules::settingsItems()) {
        auto* action = menu->addAction(buttonText(voiceLabelText(item.systemImage, toQString(item.title))));
        action->setObjectName(toQString(item.rawValue));
        QObject::connect(action, &QAction::triggered, this,
                         [this, tab = item.tab] { perform(Action::openSettingsTab, tab); });
      }
      button->setMenu(menu);
      return button;
    }
  }
  return new QWidget(parent);
}

void VoiceMenuBarContentView::perform(VoiceMenuBarAction action, std::optional<VoiceSettingsTab> tab) {
  auto& model = context_.model;
  // Navigation leaves the panel: it closes before the window comes forward.
  auto openThenActivate = [this](std::string_view scene) {
    close();
    context_.openWindow(scene);
    if (context_.activate) context_.activate();
  };
  switch (action) {
    case Action::none:
      break;
    case Action::dictation:
      // Decided at the click, from the controller as it is now.
      if (VoiceContentRules::dictationAction(contentInputs(model)) == VoiceDictationAction::insertReadyText) {
        model.insertReadyText();
      } else {
        model.toggleDictation();
      }
      break;
    case Action::toggleConductor:
      model.toggleConductor();
      break;
    case Action::cancelDictation:
      model.cancelDictation();
      break;
    case Action::copyResult:
      model.copyReadyText();
      break;
    case Action::cancelPendingAction:
      model.cancelPendingConductorAction();
      break;
    case Action::openActionReview:
      openThenActivate(AppScenes::conductorReview);
      break;
    case Action::openMainWindow:
      close();
      if (context_.showMainWindow) context_.showMainWindow();
      break;
    case Action::gettingStarted:
      if (context_.restartOnboarding) context_.restartOnboarding();
      openThenActivate(AppScenes::onboarding);
      break;
    case Action::openSettingsTab:
      close();
      // The tab first, so the settings window opens on it (or switches to it).
      context_.defaults.set(VoiceSettingsTabs::selectedTabKey,
                            std::string(rawValue(tab.value_or(VoiceSettingsTab::general))));
      if (context_.openSettings) context_.openSettings();
      if (context_.activate) context_.activate();
      break;
    case Action::quit:
      close();
      model.shutdown();
      if (context_.quit) context_.quit();
      break;
  }
}

void VoiceMenuBarContentView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A click on another window takes the activation away, as it would close a popup.
  if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow()) close();
}

void VoiceMenuBarContentView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

QPoint VoiceMenuBarContentView::popupPosition(QSize panel, std::optional<QRect> anchor, QPoint pointer, QRect screen) {
  QPoint at = pointer;
  if (anchor && anchor->isValid()) {
    at = QPoint(anchor->left(), anchor->bottom() + 1);
    // A tray at the bottom of the screen: open above the icon.
    if (at.y() + panel.height() > screen.bottom() + 1) at.setY(anchor->top() - panel.height());
  }
  int x = std::clamp(at.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - panel.width()));
  int y = std::clamp(at.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - panel.height()));
  return {x, y};
}

}  // namespace kiv
