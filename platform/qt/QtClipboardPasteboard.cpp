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

// A list or contents read here, on the event loop's thread, rather than by a detached read: bounded
// as a paste's whole save is (two seconds, 1024 types, 64 MiB).
PasteboardReadBounds boundsFromNow() {
  return {std::chrono::steady_clock::now() + std::chrono::seconds(2), 1024, 64 << 20};
}

std::optional<PasteboardItems> itemsOf(std::optional<std::vector<std::pair<PasteboardType, PasteboardData>>> contents) {
  if (!contents) return std::nullopt;
  auto item = std::make_shared<CopiedItem>();
  for (auto& [type, data] : *contents) item->add(type, std::move(data));
  PasteboardItems result;
  if (!item->types().empty()) result.push_back(std::move(item));
  return result;
}

// Qt's X11 clipboard names a target by its format's Latin-1 bytes: there each byte of a name
// stands for itself, so a name in any bytes (X11's atom names are not text) is served under
// exactly those. Elsewhere (Wayland) a format is UTF-8 text.
QString formatOf(const PasteboardType& type) {
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    return QString::fromLatin1(type.data(), static_cast<qsizetype>(type.size()));
  }
  return QString::fromStdString(type);
}

PasteboardType typeOf(const QString& format) {
  if (QGuiApplication::platformName() == QLatin1String("xcb")) return format.toLatin1().toStdString();
  return format.toStdString();
}

}  // namespace

QtClipboardPasteboard::QtClipboardPasteboard(Selection selection)
    : mode_(selection == Selection::primary ? QClipboard::Selection : QClipboard::Clipboard),
      context_(std::make_unique<QObject>()) {
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    reader_ = std::make_shared<XcbSelectionReader>();
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11) stamper_ = std::make_unique<XcbSelectionStamp>(x11->connection());
  }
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

const char* QtClipboardPasteboard::selectionName() const {
  return mode_ == QClipboard::Selection ? "PRIMARY" : "CLIPBOARD";
}

std::optional<std::vector<PasteboardType>> QtClipboardPasteboard::types() const {
  if (reader_ && !ownsContents()) return reader_->types(selectionName(), boundsFromNow());
  auto all = items();
  if (!all) return std::nullopt;
  return all->empty() ? std::vector<PasteboardType>{} : all->front()->types();
}

PasteboardRead QtClipboardPasteboard::detachedRead() const {
  if (!reader_ || ownsContents()) return Pasteboard::detachedRead();
  return [reader = reader_, selection = std::string(selectionName())](const PasteboardReadBounds& bounds) {
    return itemsOf(reader->read(selection, bounds));
  };
}

std::optional<std::vector<std::shared_ptr<const PasteboardItem>>> QtClipboardPasteboard::items() const {
  if (reader_ && !ownsContents()) return itemsOf(reader_->read(selectionName(), boundsFromNow()));
  std::vector<std::shared_ptr<const PasteboardItem>> result;
  auto item = std::make_shared<CopiedItem>();
  if (written_ && ownsContents()) {
    for (const auto& [type, data] : written_->representations()) item->add(type, data);
  } else {
    const QMimeData* contents = clipboard()->mimeData(static_cast<QClipboard::Mode>(mode_));
    if (!contents) return std::nullopt;
    for (const QString& format : contents->formats()) {
      // Qt lists the owner's targets as they are, the selection conventions' own among them.
      const PasteboardType type = typeOf(format);
      if (PasteboardTypes::isSelectionRequest(type)) continue;
      const QByteArray bytes = contents->data(format);
      item->add(type, PasteboardData(bytes.begin(), bytes.end()));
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
  served_.clear();
  stamp_.reset();
  return ++changeCount_;
}

namespace {

void fill(QMimeData& contents, const PasteboardWriteItem& item) {
  for (const auto& [type, data] : item.representations()) {
    const QByteArray bytes(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    contents.setData(formatOf(type), bytes);
    if (type == PasteboardTypes::plainText && !contents.hasFormat("text/plain")) contents.setData("text/plain", bytes);
  }
}

}  // namespace

bool QtClipboardPasteboard::writeObjects(const std::vector<PasteboardWriteItem>& items) {
  if (items.size() != 1 || items.front().representations().empty()) return false;
  auto contents = std::make_unique<QMimeData>();
  fill(*contents, items.front());
  QMimeData* handed = contents.get();
  writing_ = true;
  clipboard()->setMimeData(contents.release(), static_cast<QClipboard::Mode>(mode_));
  writing_ = false;
  // Read back from the display server (on X11 Qt asks it for the selection's owner): only when
  // it names this program the owner are the contents ours to serve, so a paste may follow at once.
  if (!ownsContents() || clipboard()->mimeData(static_cast<QClipboard::Mode>(mode_)) != handed) return false;
  if (stamper_) {
    const auto stamp = stamper_->stamp(selectionName());
    if (!stamp) return false;
    stamp_.emplace(stamp->owner, stamp->time);
  }
  written_ = items.front();
  served_ = handed;
  return true;
}

bool QtClipboardPasteboard::replaceOwnContents(const std::vector<PasteboardWriteItem>& items) {
  if (items.size() > 1 || (items.size() == 1 && items.front().representations().empty())) return false;
  // Qt's own state first (it still holds what it was handed), then the server's owner now.
  if (!served_ || !ownsContents() || clipboard()->mimeData(static_cast<QClipboard::Mode>(mode_)) != served_) {
    return false;
  }
  served_->clear();
  if (items.empty()) {
    written_.reset();
  } else {
    fill(*served_, items.front());
    written_ = items.front();
  }
  if (stamper_ && stamp_) stamper_->reassert(selectionName(), {stamp_->first, stamp_->second});
  return true;
}

}  // namespace kiv
