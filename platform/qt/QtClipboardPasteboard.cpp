#include "platform/qt/QtClipboardPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QObject>

#include <map>

#include "platform/linux/XcbSelectionReader.h"

namespace kiv {

namespace {

class CopiedItem : public PasteboardItem {
 public:
  void add(PasteboardType type, PasteboardData data) {
    if (!data_.contains(type)) order_.push_back(type);
    data_[type] = std::move(data);
  }
  std::vector<PasteboardType> types() const override { return order_; }
  std::optional<PasteboardData> data(const PasteboardType& type) const override {
    const auto found = data_.find(type);
    if (found == data_.end()) return std::nullopt;
    return found->second;
  }

 private:
  std::vector<PasteboardType> order_;
  std::map<PasteboardType, PasteboardData> data_;
};

QClipboard* clipboard() { return QGuiApplication::clipboard(); }

}  // namespace

QtClipboardPasteboard::QtClipboardPasteboard(Selection selection)
    : mode_(selection == Selection::primary ? QClipboard::Selection : QClipboard::Clipboard),
      context_(std::make_unique<QObject>()) {
  if (QGuiApplication::platformName() == QLatin1String("xcb")) reader_ = std::make_unique<XcbSelectionReader>();
  QObject::connect(clipboard(), &QClipboard::changed, context_.get(), [this](QClipboard::Mode mode) {
    if (mode != static_cast<QClipboard::Mode>(mode_) || writing_) return;
    // Our own ownership can be reported again later by the server; only a loss of it, or a
    // change between other owners, is a change.
    if (ownsContents()) return;
    written_.reset();
    ++changeCount_;
  });
}

QtClipboardPasteboard::~QtClipboardPasteboard() = default;

bool QtClipboardPasteboard::primarySelectionIsSupported() { return clipboard()->supportsSelection(); }

bool QtClipboardPasteboard::ownsContents() const {
  return mode_ == QClipboard::Selection ? clipboard()->ownsSelection() : clipboard()->ownsClipboard();
}

std::optional<std::vector<PasteboardType>> QtClipboardPasteboard::types() const {
  if (reader_ && !ownsContents()) return reader_->types(mode_ == QClipboard::Selection ? "PRIMARY" : "CLIPBOARD");
  auto all = items();
  if (!all) return std::nullopt;
  return all->empty() ? std::vector<PasteboardType>{} : all->front()->types();
}

std::optional<std::vector<std::shared_ptr<const PasteboardItem>>> QtClipboardPasteboard::items() const {
  std::vector<std::shared_ptr<const PasteboardItem>> result;
  auto item = std::make_shared<CopiedItem>();
  if (written_ && ownsContents()) {
    for (const auto& [type, data] : written_->representations()) item->add(type, data);
  } else if (reader_ && !ownsContents()) {
    auto contents = reader_->read(mode_ == QClipboard::Selection ? "PRIMARY" : "CLIPBOARD");
    if (!contents) return std::nullopt;
    for (auto& [type, data] : *contents) item->add(type, std::move(data));
  } else {
    const QMimeData* contents = clipboard()->mimeData(static_cast<QClipboard::Mode>(mode_));
    if (!contents) return std::nullopt;
    for (const QString& format : contents->formats()) {
      // Qt lists the owner's targets as they are, the selection conventions' own among them.
      if (PasteboardTypes::isSelectionRequest(format.toStdString())) continue;
      const QByteArray bytes = contents->data(format);
      item->add(format.toStdString(), PasteboardData(bytes.begin(), bytes.end()));
    }
  }
  if (!item->types().empty()) result.push_back(std::move(item));
  return result;
}

std::int64_t QtClipboardPasteboard::prepareForNewContents(bool) {
  writing_ = true;
  clipboard()->clear(static_cast<QClipboard::Mode>(mode_));
  writing_ = false;
  written_.reset();
  return ++changeCount_;
}

bool QtClipboardPasteboard::writeObjects(const std::vector<PasteboardWriteItem>& items) {
  if (items.size() != 1 || items.front().representations().empty()) return false;
  auto contents = std::make_unique<QMimeData>();
  for (const auto& [type, data] : items.front().representations()) {
    const QByteArray bytes(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    contents->setData(QString::fromStdString(type), bytes);
    if (type == PasteboardTypes::plainText && !contents->hasFormat("text/plain")) {
      contents->setData("text/plain", bytes);
    }
  }
  const QMimeData* handed = contents.get();
  writing_ = true;
  clipboard()->setMimeData(contents.release(), static_cast<QClipboard::Mode>(mode_));
  writing_ = false;
  // Read back from the display server (on X11 Qt asks it for the selection's owner): only when
  // it names this program the owner are the contents ours to serve, so a paste may follow at once.
  if (!ownsContents() || clipboard()->mimeData(static_cast<QClipboard::Mode>(mode_)) != handed) return false;
  written_ = items.front();
  return true;
}

}  // namespace kiv
