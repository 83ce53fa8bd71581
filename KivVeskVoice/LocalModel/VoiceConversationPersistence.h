#pragma once
// The AI Chat history on disk: one file, "KivVoice/Conversations/history.v1.encrypted" in the
// user's Application Support folder, holding the archive's JSON sealed with AES-256-GCM in the
// combined form (nonce, ciphertext, tag; no header, no additional data). The 256-bit key lives
// in the keychain as the item "app.kivvoice.conversation-encryption.v1" / "local-history" and
// is made only while no history file exists, so a history whose key has gone is never
// overwritten under a new one. Nothing is ever deleted: a file is only replaced, whole, by the
// next successful save. Work runs on the persistence's own queue; nothing is logged.
#include "KivVeskVoice/LocalModel/VoiceConversationPersisting.h"
#include "common/AesGcm.h"
#include "common/Executor.h"
#include "common/SerialQueue.h"
#include "platform/AppPaths.h"
#include "platform/Keychain.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace kiv {

class VoiceConversationPersistence final : public VoiceConversationPersisting {
 public:
  static constexpr std::size_t maximumPlaintextBytes = 16'777'216;
  // Larger files are refused without being read; shorter ones cannot hold a nonce and a tag.
  static constexpr std::uintmax_t maximumFileBytes = 16'777'344;
  static constexpr std::uintmax_t minimumFileBytes = AesGcm::overheadByteCount;

  static KeychainItemName keychainItemName();
  static std::filesystem::path defaultFileURL(const AppPaths& paths = AppPaths());

  // Touches neither the disk nor the keychain. Without `fileURL` the default file is used.
  // With `key`, that key is the only one ever used and the keychain is never asked. `main` and
  // `keychain` must outlive the persistence; completions run on `main`.
  VoiceConversationPersistence(Executor& main, Keychain& keychain, std::optional<std::filesystem::path> fileURL = {},
                               std::optional<SymmetricKey> key = {});
  // Finishes the calls already made.
  ~VoiceConversationPersistence() override = default;
  VoiceConversationPersistence(const VoiceConversationPersistence&) = delete;
  VoiceConversationPersistence& operator=(const VoiceConversationPersistence&) = delete;

  // The stored archive; an empty version-1 archive when there is no file, without asking the
  // keychain. Every failure is `storageUnavailable`, and the file is left as it was.
  void load(std::function<void(LoadResult)> completion) override;
  // `storageLimit` for an archive over its limits or whose JSON is over 16 MiB (nothing is
  // touched); `diskFull` when the disk has no room for the file or its folder; `storageUnavailable`
  // for any other failure of the key, the sealing or the write. Either leaves the earlier file
  // whole.
  void save(VoiceConversationArchive archive, std::function<void(SaveResult)> completion) override;

  const std::filesystem::path& fileURL() const { return fileURL_; }

 private:
  // Run on the queue.
  LoadResult loadNow();
  SaveResult saveNow(const VoiceConversationArchive& archive);
  // The key to use; `create` allows a new one to be made and added while the keychain has none.
  std::expected<SymmetricKey, VoiceConversationError> encryptionKey(bool create);

  Executor& main_;
  Keychain& keychain_;
  const std::filesystem::path fileURL_;
  const std::optional<SymmetricKey> suppliedKey_;
  std::optional<SymmetricKey> cachedKey_;
  SerialQueue queue_{"com.kivvoice.conversations"};  // last: it drains before the rest goes
};

}  // namespace kiv
