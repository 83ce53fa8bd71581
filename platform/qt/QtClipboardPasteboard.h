#pragma once
// The X11 CLIPBOARD as the pasteboard, through QClipboard in the application's event loop.
// The clipboard holds one item; its representations are the targets its owner offers. The
// change count moves when this process clears the clipboard and whenever another client takes
// it over. While this process owns the clipboard, the event loop serves every program that
// pastes; once it stops running (or the process ends), a paste that was not read yet is lost.
// Writing plain text also offers it as "text/plain", so toolkits that ask for UTF8_STRING get it.
#include <memory>
#include <optional>

#include "platform/Pasteboard.h"

class QObject;

namespace kiv {

class QtClipboardPasteboard : public Pasteboard {
 public:
  // Needs a QGuiApplication, on its thread.
  QtClipboardPasteboard();
  ~QtClipboardPasteboard() override;
  QtClipboardPasteboard(const QtClipboardPasteboard&) = delete;
  QtClipboardPasteboard& operator=(const QtClipboardPasteboard&) = delete;

  std::int64_t changeCount() const override { return changeCount_; }
  std::optional<std::vector<PasteboardType>> types() const override;
  std::optional<std::vector<std::shared_ptr<const PasteboardItem>>> items() const override;
  std::int64_t prepareForNewContents(bool currentHostOnly) override;
  // One item only: the clipboard holds no more.
  bool writeObjects(const std::vector<PasteboardWriteItem>& items) override;

 private:
  bool ownsContents() const;

  std::unique_ptr<QObject> context_;
  std::int64_t changeCount_ = 0;
  bool writing_ = false;
  // What this process put there, answered without asking the server while it is still ours.
  std::optional<PasteboardWriteItem> written_;
};

}  // namespace kiv
