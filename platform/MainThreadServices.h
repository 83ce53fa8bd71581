#pragma once
// The main thread's own services as a worker thread uses them: each call is made on the main
// thread (see MainThreadCalls), where the toolkit's clipboard and keyboard layout live. A call
// refused because the program is ending answers as the service does when it cannot be read.
#include "common/MainThreadCalls.h"
#include "platform/KeyboardLayout.h"
#include "platform/Pasteboard.h"

namespace kiv {

class MainThreadPasteboard final : public Pasteboard {
 public:
  // Both must outlive this.
  MainThreadPasteboard(Pasteboard& pasteboard, MainThreadCalls& calls) : pasteboard_(pasteboard), calls_(calls) {}

  std::int64_t changeCount() const override {
    return calls_.get<std::int64_t>([this] { return pasteboard_.changeCount(); }).value_or(-1);
  }
  std::optional<std::vector<PasteboardType>> types() const override {
    using Types = std::optional<std::vector<PasteboardType>>;
    return calls_.get<Types>([this] { return pasteboard_.types(); }).value_or(std::nullopt);
  }
  // The items are copies, which any thread may read.
  std::optional<std::vector<std::shared_ptr<const PasteboardItem>>> items() const override {
    using Items = std::optional<std::vector<std::shared_ptr<const PasteboardItem>>>;
    return calls_.get<Items>([this] { return pasteboard_.items(); }).value_or(std::nullopt);
  }
  // Made on the main thread; the read itself runs on the caller's thread.
  PasteboardRead detachedRead() const override {
    auto read = calls_.get<PasteboardRead>([this] { return pasteboard_.detachedRead(); });
    if (read && *read) return std::move(*read);
    return [](const PasteboardReadBounds&) { return std::optional<PasteboardItems>(); };
  }
  std::int64_t prepareForNewContents(bool currentHostOnly) override {
    return calls_.get<std::int64_t>([&] { return pasteboard_.prepareForNewContents(currentHostOnly); }).value_or(-1);
  }
  bool writeObjects(const std::vector<PasteboardWriteItem>& items) override {
    return calls_.get<bool>([&] { return pasteboard_.writeObjects(items); }).value_or(false);
  }
  bool replaceOwnContents(const std::vector<PasteboardWriteItem>& items) override {
    return calls_.get<bool>([&] { return pasteboard_.replaceOwnContents(items); }).value_or(false);
  }

 private:
  Pasteboard& pasteboard_;
  MainThreadCalls& calls_;
};

class MainThreadKeyboardLayout final : public KeyboardLayout {
 public:
  MainThreadKeyboardLayout(const KeyboardLayout& layout, MainThreadCalls& calls) : layout_(layout), calls_(calls) {}
  std::optional<std::string> translateUnmodified(std::uint16_t virtualKeyCode) const override {
    using Text = std::optional<std::string>;
    return calls_.get<Text>([&] { return layout_.translateUnmodified(virtualKeyCode); }).value_or(std::nullopt);
  }

 private:
  const KeyboardLayout& layout_;
  MainThreadCalls& calls_;
};

}  // namespace kiv
