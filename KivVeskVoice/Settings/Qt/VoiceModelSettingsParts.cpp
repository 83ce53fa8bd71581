#include "KivVeskVoice/Settings/Qt/VoiceModelSettingsParts.h"

#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"
#include "KivVeskVoice/Shell/Qt/VoicePageCard.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace kiv {

namespace {

// The rounded box of a form section.
class SectionBox final : public QWidget {
 public:
  explicit SectionBox(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paintRoundedBox(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, voiceColor(VoiceColor::primary, 0.035),
                    voiceColor(VoiceColor::primary, 0.08));
  }
};

}  // namespace

VoiceFormSection::VoiceFormSection(const char* name, QWidget* parent) : QWidget(parent) {
  setObjectName(name);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  header_ = makeSettingsLabel(this, "voice.models.section.header", voiceFont(VoiceTextStyle::subheadline, QFont::DemiBold),
                              VoiceColor::secondary);
  markAsHeading(header_);
  column->addWidget(header_);
  auto* box = new SectionBox(this);
  box_ = box;
  content_ = new QVBoxLayout(box);
  content_->setContentsMargins(14, 12, 14, 12);
  content_->setSpacing(8);
  column->addWidget(box);
}

void VoiceFormSection::setHeader(const std::string& text) {
  header_->setText(toQString(text));
  header_->setVisible(!text.empty());
}

VoiceModelFileProgressView::VoiceModelFileProgressView(const char* name, QWidget* parent) : QWidget(parent) {
  setObjectName(name);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  bar_ = new QProgressBar(this);
  bar_->setObjectName("voice.models.progress.bar");
  bar_->setTextVisible(false);
  bar_->setMaximumHeight(8);
  column->addWidget(bar_);
  text_ = makeSettingsLabel(this, "voice.models.progress.text", voiceFont(VoiceTextStyle::caption), VoiceColor::secondary);
  QFont digits = text_->font();
  digits.setStyleHint(QFont::Monospace);
  digits.setFixedPitch(true);
  text_->setFont(digits);
  column->addWidget(text_);
}

void VoiceModelFileProgressView::display(const VoiceModelFileProgress& progress) {
  using Kind = VoiceModelFileProgress::Kind;
  setVisible(progress.kind != Kind::none);
  if (progress.kind == Kind::spinner) {
    // A range of nothing is Qt's indeterminate bar.
    bar_->setRange(0, 0);
    bar_->setMaximumWidth(120);
    text_->hide();
    return;
  }
  if (progress.kind == Kind::bar) {
    constexpr int steps = 1000;
    bar_->setMaximumWidth(QWIDGETSIZE_MAX);
    bar_->setRange(0, steps);
    const double fraction = progress.total > 0 ? progress.value / progress.total : 0;
    bar_->setValue(static_cast<int>(std::clamp(fraction, 0.0, 1.0) * steps));
    text_->setText(toQString(progress.text));
    text_->setVisible(!progress.text.empty());
  }
}

VoiceModelCardView::VoiceModelCardView(const std::string& name, const char* symbol, VoiceColor symbolColor,
                                       Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
  setObjectName(QString::fromStdString(name));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(6);
  section_ = new VoiceFormSection((name + ".section").c_str(), this);
  outer->addWidget(section_);
  auto* box = section_->box();

  auto* card = new QHBoxLayout;
  card->setSpacing(14);
  card->setContentsMargins(0, 4, 0, 4);
  auto* icon = new QLabel(voiceSymbolGlyph(symbol), box);
  icon->setFont(voiceFont(VoiceTextStyle::title2));
  icon->setFixedSize(34, 34);
  icon->setAlignment(Qt::AlignCenter);
  setTextColor(icon, symbolColor);
  hideFromAccessibility(icon);
  card->addWidget(icon, 0, Qt::AlignTop);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(6);
  title_ = makeSettingsLabel(box, name + ".title", voiceFont(VoiceTextStyle::headline), VoiceColor::primary);
  description_ = makeSettingsLabel(box, name + ".description", voiceFont(VoiceTextStyle::callout), VoiceColor::secondary);
  state_ = makeSettingsLabel(box, name + ".state", voiceFont(VoiceTextStyle::caption, QFont::DemiBold), VoiceColor::secondary);
  detail_ = makeSettingsLabel(box, name + ".detail", voiceFont(VoiceTextStyle::caption, QFont::DemiBold), VoiceColor::secondary);
  progress_ = new VoiceModelFileProgressView((name + ".progress").c_str(), box);
  failure_ = makeSettingsLabel(box, name + ".failure", voiceFont(VoiceTextStyle::caption), VoiceColor::orange);
  secondFailure_ = makeSettingsLabel(box, name + ".secondFailure", voiceFont(VoiceTextStyle::caption), VoiceColor::orange);
  for (QLabel* selectable : {failure_, secondFailure_}) selectable->setTextInteractionFlags(Qt::TextSelectableByMouse);
  for (QWidget* w : std::initializer_list<QWidget*>{title_, description_, state_, detail_, progress_, failure_,
                                                    secondFailure_})
    texts->addWidget(w);
  card->addLayout(texts, 1);
  card->addSpacing(10);

  auto* buttons = new QVBoxLayout;
  buttons->setSpacing(8);
  primary_ = makeSettingsButton(box, name + ".primary", [this] { actions_.primary(); });
  remove_ = makeSettingsButton(box, name + ".remove", [this] { actions_.remove(); });
  remove_->setFlat(true);
  remove_->setFont(voiceFont(VoiceTextStyle::caption));
  setTextColor(remove_, VoiceColor::red);
  buttons->addWidget(primary_, 0, Qt::AlignRight);
  buttons->addWidget(remove_, 0, Qt::AlignRight);
  buttons->addStretch(1);
  card->addLayout(buttons);
  section_->content()->addLayout(card);

  auto* footer = new QVBoxLayout;
  footer->setSpacing(4);
  footer->setContentsMargins(4, 0, 4, 0);
  size_ = makeSettingsLabel(this, name + ".size", voiceFont(VoiceTextStyle::caption), VoiceColor::secondary);
  explanation_ = makeSettingsLabel(this, name + ".explanation", voiceFont(VoiceTextStyle::caption), VoiceColor::secondary);
  footer->addWidget(size_);
  footer->addWidget(explanation_);
  auto* links = new QHBoxLayout;
  links->setSpacing(12);
  firstLink_ = makeSettingsLink(this, name + ".source", [this] { actions_.openLink(shown_.firstLink); });
  secondLink_ = makeSettingsLink(this, name + ".license", [this] { actions_.openLink(shown_.secondLink); });
  links->addWidget(firstLink_);
  links->addWidget(secondLink_);
  links->addStretch(1);
  footer->addLayout(links);
  outer->addLayout(footer);
}

void VoiceModelCardView::display(const Values& v) {
  shown_ = v;
  section_->setHeader(v.header);
  title_->setText(toQString(v.title));
  description_->setText(toQString(v.description));
  showLabel(state_, v.state);
  detail_->setVisible(v.detailLine.has_value());
  if (v.detailLine) {
    detail_->setText(v.detailLine->systemImage.empty() ? toQString(v.detailLine->text) : labelText(*v.detailLine));
    setTextColor(detail_, v.detailLine->color);
  }
  progress_->display(v.progress);
  failure_->setVisible(v.failure.has_value());
  failure_->setText(toQString(v.failure.value_or("")));
  secondFailure_->setVisible(v.secondFailure.has_value());
  secondFailure_->setText(toQString(v.secondFailure.value_or("")));
  displayButton(primary_, v.primary);
  remove_->setVisible(v.remove.has_value());
  if (v.remove) {
    remove_->setText(buttonText(toQString(v.remove->title)));
    remove_->setEnabled(v.remove->isEnabled);
  }
  size_->setText(toQString(v.downloadSize));
  explanation_->setText(toQString(v.explanation));
  displayLink(firstLink_, v.firstLink);
  displayLink(secondLink_, v.secondLink);
}

QLabel* makeSettingsLabel(QWidget* parent, const std::string& name, const QFont& font, VoiceColor color) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromStdString(name));
  label->setFont(font);
  label->setWordWrap(true);
  // Messages from the managers are shown as written, never as markup.
  label->setTextFormat(Qt::PlainText);
  setTextColor(label, color);
  return label;
}

QPushButton* makeSettingsButton(QWidget* parent, const std::string& name, std::function<void()> action) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QString::fromStdString(name));
  button->setAutoDefault(false);
  QObject::connect(button, &QPushButton::clicked, parent, [action = std::move(action)] { action(); });
  return button;
}

void displayButton(QPushButton* button, const VoiceSettingsButton& model) {
  button->setText(buttonText(toQString(model.title)));
  button->setEnabled(model.isEnabled);
  if (button->property("prominent").toBool() == model.isProminent && !button->styleSheet().isNull()) return;
  button->setProperty("prominent", model.isProminent);
  const QColor accent = voiceColor(VoiceColor::accent);
  button->setStyleSheet(model.isProminent ? QStringLiteral("QPushButton { background: %1; color: white; border-radius: 6px;"
                                                           " padding: 4px 12px; font-weight: 600; }"
                                                           " QPushButton:disabled { background: %2; }")
                                                .arg(accent.name(), voiceColor(VoiceColor::accent, 0.4).name(QColor::HexArgb))
                                          : QString(""));
}

QPushButton* makeSettingsLink(QWidget* parent, const std::string& name, std::function<void()> open) {
  auto* link = makeSettingsButton(parent, name, std::move(open));
  link->setFlat(true);
  link->setCursor(Qt::PointingHandCursor);
  link->setFont(voiceFont(VoiceTextStyle::caption));
  setTextColor(link, VoiceColor::accent);
  return link;
}

void displayLink(QPushButton* link, const VoiceSettingsLink& model) {
  link->setText(buttonText(toQString(model.title)));
  link->setEnabled(!model.url.empty());
  link->setToolTip(toQString(model.url));
}

void displayPicker(QComboBox* picker, const std::vector<std::string>& titles, int current, bool isEnabled) {
  const QSignalBlocker blocker(picker);
  bool same = picker->count() == static_cast<int>(titles.size());
  for (int i = 0; same && i < picker->count(); ++i) same = toUtf8(picker->itemText(i)) == titles[std::size_t(i)];
  if (!same) {
    picker->clear();
    for (const auto& title : titles) picker->addItem(toQString(title));
  }
  picker->setCurrentIndex(current);
  picker->setEnabled(isEnabled);
}

void presentRemovalAlert(QWidget* owner, QMessageBox*& box, const std::optional<VoiceSettingsAlert>& alert,
                         const char* name, std::function<void()> removed, std::function<void()> dismissed) {
  if (!alert) {
    if (box) {
      auto* closing = box;
      box = nullptr;
      closing->hide();
      closing->deleteLater();
    }
    return;
  }
  if (box) return;
  box = new QMessageBox(QMessageBox::Warning, toQString(alert->title), toQString(alert->title), QMessageBox::NoButton,
                        owner);
  box->setObjectName(name);
  box->setTextFormat(Qt::PlainText);
  box->setInformativeText(toQString(alert->message));
  auto* remove = box->addButton(buttonText(toQString(alert->removeTitle)), QMessageBox::DestructiveRole);
  remove->setObjectName("voice.models.alert.remove");
  auto* cancel = box->addButton(buttonText(toQString(alert->cancelTitle)), QMessageBox::RejectRole);
  cancel->setObjectName("voice.models.alert.cancel");
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  QObject::connect(box, &QMessageBox::buttonClicked, owner,
                   [remove, removed = std::move(removed)](QAbstractButton* clicked) {
                     if (clicked == remove) removed();
                   });
  // Every way the alert closes (a button, Escape, the window's close box) ends here.
  QObject::connect(box, &QMessageBox::finished, owner, [dismissed = std::move(dismissed)] { dismissed(); });
  widenToTitle(box);
  box->open();
}

std::string toUtf8(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), std::size_t(bytes.size()));
}

}  // namespace kiv
