#include "KivVeskVoice/LocalModel/VoiceConversationPersistence.h"

#include "common/PrivateFiles.h"

#include <sys/stat.h>

#include <cerrno>

namespace kiv {
namespace {

namespace fs = std::filesystem;

const auto kUnavailable = std::unexpected(VoiceConversationError::storageUnavailable);

// A full disk is told as such, since the user can mend it; every other failure is the one
// storage error.
std::unexpected<VoiceConversationError> writeFailure(const FileError& error) {
  return std::unexpected(error.isDiskFull() ? VoiceConversationError::diskFull
                                            : VoiceConversationError::storageUnavailable);
}

enum class Presence { absent, present, unknown };

// Whether anything is at `file`. A look that fails for another reason than absence counts as
// neither, so that the caller neither shows an empty history nor makes a new key.
Presence presenceOf(const fs::path& file, struct stat& st) {
  if (::stat(file.c_str(), &st) == 0) return Presence::present;
  return errno == ENOENT || errno == ENOTDIR ? Presence::absent : Presence::unknown;
}

}  // namespace

KeychainItemName VoiceConversationPersistence::keychainItemName() {
  return {"app.kivvoice.conversation-encryption.v1", "local-history"};
}

fs::path VoiceConversationPersistence::defaultFileURL(const AppPaths& paths) {
  return paths.conversationsDirectory() / "history.v1.encrypted";
}

VoiceConversationPersistence::VoiceConversationPersistence(Executor& main, Keychain& keychain,
                                                           std::optional<fs::path> fileURL,
                                                           std::optional<SymmetricKey> key)
    : main_(main),
      keychain_(keychain),
      fileURL_(fileURL ? std::move(*fileURL) : defaultFileURL()),
      suppliedKey_(std::move(key)) {}

void VoiceConversationPersistence::load(std::function<void(LoadResult)> completion) {
  queue_.async(main_, [this] { return loadNow(); }, std::move(completion));
}

void VoiceConversationPersistence::save(VoiceConversationArchive archive, std::function<void(SaveResult)> completion) {
  queue_.async(main_, [this, archive = std::move(archive)] { return saveNow(archive); }, std::move(completion));
}

VoiceConversationPersisting::LoadResult VoiceConversationPersistence::loadNow() {
  struct stat st {};
  switch (presenceOf(fileURL_, st)) {
    case Presence::absent:
      return VoiceConversationArchive{};
    case Presence::unknown:
      return kUnavailable;
    case Presence::present:
      break;
  }
  // Only a regular file is read (a pipe would block the queue), and only within the bounds.
  if (!S_ISREG(st.st_mode)) return kUnavailable;
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  if (size > maximumFileBytes || size < minimumFileBytes) return kUnavailable;
  auto sealed = readFile(fileURL_, maximumFileBytes);
  if (!sealed || sealed->size() < minimumFileBytes) return kUnavailable;

  auto key = encryptionKey(false);
  if (!key) return kUnavailable;
  auto plaintext = AesGcm::open(*key, *sealed);
  if (!plaintext) return kUnavailable;
  auto archive = VoiceConversationArchive::decoded(*plaintext);
  if (!archive || !archive->validate()) return kUnavailable;
  return archive;
}

VoiceConversationPersisting::SaveResult VoiceConversationPersistence::saveNow(const VoiceConversationArchive& archive) {
  if (auto valid = archive.validate(); !valid) return valid;
  auto json = archive.encoded();
  if (!json) return std::unexpected(json.error());
  if (json->size() > maximumPlaintextBytes) return std::unexpected(VoiceConversationError::storageLimit);

  // A key is made only while there is no history file at all.
  struct stat st {};
  auto key = encryptionKey(presenceOf(fileURL_, st) == Presence::absent);
  if (!key) return kUnavailable;
  auto sealed = AesGcm::seal(*key, *json);
  if (!sealed) return kUnavailable;

  // A folder that exists keeps its permissions; missing ones are made private. Linux has no
  // standard mark that keeps a folder out of backups, so none is set.
  const fs::path folder = fileURL_.parent_path();
  std::error_code error;
  if (!folder.empty() && !fs::is_directory(folder, error)) {
    if (auto created = createPrivateDirectory(folder); !created) return writeFailure(created.error());
  }
  // The temporary file is private before it is renamed into place, so a failure at any step,
  // permissions included, leaves the earlier file whole.
  if (auto written = writeFileAtomically(fileURL_, *sealed); !written) return writeFailure(written.error());
  return {};
}

std::expected<SymmetricKey, VoiceConversationError> VoiceConversationPersistence::encryptionKey(bool create) {
  if (suppliedKey_) return *suppliedKey_;
  if (cachedKey_) return *cachedKey_;
  const auto name = keychainItemName();
  auto found = keychain_.copyGenericPassword(name);
  if (!found && found.error() == KeychainStatus::itemNotFound && create) {
    auto key = SymmetricKey::random();
    if (!key) return kUnavailable;
    switch (keychain_.addGenericPassword(name, key->bytes())) {
      case KeychainStatus::success:
        cachedKey_ = std::move(key);
        return *cachedKey_;
      case KeychainStatus::duplicateItem:
        // Another writer added its key in between: that one is the key.
        return encryptionKey(false);
      default:
        return kUnavailable;
    }
  }
  if (!found) return kUnavailable;
  auto key = SymmetricKey::fromBytes(*found);
  wipeSecret(*found);
  if (!key) return kUnavailable;
  cachedKey_ = std::move(key);
  return *cachedKey_;
}

}  // namespace kiv
