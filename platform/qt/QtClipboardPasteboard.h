#pragma once
// The X11 CLIPBOARD as the pasteboard, through QClipboard in the application's event loop.
// The clipboard holds one item; its representations are the targets its owner offers. The
// change count moves when this process clears the clipboard and whenever another client takes
// it over. While this process owns the clipboard, the event loop serves every program that
// pastes; once it stops running (or the process ends), a paste that was not read yet is lost.
// At the process's end Qt hands what this process holds on the CLIPBOARD to the desktop's
// clipboard manager (SAVE_TARGETS) where one runs; PRIMARY goes with the process.
// Writing plain text also offers it as "text/plain", so toolkits that ask for UTF8_STRING get it.
// The same class serves the PRIMARY selection, which terminals of the xterm family paste.
// On X11 another program's contents are read over a connection of our own, each type within its
// own short bound (XcbSelectionReader), not through Qt, which waits up to 5 s for a type and
// gives the same empty data for one that failed as for one that is empty; a detached read makes
// that read on the caller's worker, so the event loop goes on meanwhile.
#include <QPointer>

#include <memory>
#include <optional>

#include "platform/Pasteboard.h"

class QMimeData;
class QObject;

namespace kiv {

class XcbSelectionReader;
class XcbSelectionStamp;

class QtClipboardPasteboard : public Pasteboard {
 public:
  enum class Selection { clipboard, primary };

  // Needs a QGuiApplication, on its thread.
  explicit QtClipboardPasteboard(Selection selection = Selection::clipboard);
  // Whether this desktop has a PRIMARY selection (X11 has; other platforms may not).
  static bool primarySelectionIsSupported();
  ~QtClipboardPasteboard() override;
  QtClipboardPasteboard(const QtClipboardPasteboard&) = delete;
  QtClipboardPasteboard& operator=(const QtClipboardPasteboard&) = delete;

  std::int64_t changeCount() const override { return changeCount_; }
  std::optional<std::vector<PasteboardType>> types() const override;
  std::optional<std::vector<std::shared_ptr<const PasteboardItem>>> items() const override;
  PasteboardRead detachedRead() const override;
  std::int64_t prepareForNewContents(bool currentHostOnly) override;
  // One item only: the clipboard holds no more.
  bool writeObjects(const std::vector<PasteboardWriteItem>& items) override;
  // Changes what this program serves in place, while the display server still names it the
  // owner (Qt asks it), and on X11 sets the same owner again at the time our write took the
  // selection: the server ignores that once another program took it later, so that program
  // keeps it even before Qt has told us, while programs that follow the selection (Qt's) hear
  // of the change and read the types again. Nothing put back leaves nothing served.
  bool replaceOwnContents(const std::vector<PasteboardWriteItem>& items) override;

 private:
  bool ownsContents() const;
  const char* selectionName() const;

  int mode_ = 0;
  std::unique_ptr<QObject> context_;
  // Shared with the detached reads under way.
  std::shared_ptr<XcbSelectionReader> reader_;
  // X11: our ownership at a time we know (see replaceOwnContents).
  std::unique_ptr<XcbSelectionStamp> stamper_;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> stamp_;  // owner window, time
  std::int64_t changeCount_ = 0;
  bool writing_ = false;
  // What this process put there, answered without asking the server while it is still ours.
  std::optional<PasteboardWriteItem> written_;
  // The contents handed to Qt with them.
  QPointer<QMimeData> served_;
};

}  // namespace kiv
