#include "KivVeskVoice/KivVeskVoiceApp/InterruptedWriteLeftovers.h"

#include "KivVeskVoice/LocalModel/VoiceConversationPersistence.h"
#include "common/PrivateFiles.h"
#include "platform/linux/CurlDownloadSession.h"
#include "platform/linux/JsonFilePreferencesStore.h"

#include <filesystem>
#include <set>
#include <string>

namespace kiv {

namespace fs = std::filesystem;

std::size_t removeInterruptedWriteLeftovers(const AppPaths& paths) {
  std::size_t removed = 0;
  // Every domain's file is written by the same store: ".<domain>.json.tmp-" and six characters.
  const fs::path preferences = paths.preferencesDirectory();
  std::set<std::string> domains = {std::string(PreferencesStore::kApplicationDomain)};
  std::error_code ec;
  for (fs::directory_iterator it(preferences, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const auto marker = name.rfind(".json.tmp-");
    if (name.starts_with(".") && marker != std::string::npos) {
      const std::string domain = name.substr(1, marker - 1);
      if (JsonFilePreferencesStore::isValidDomainName(domain)) domains.insert(domain);
    }
  }
  for (const auto& domain : domains)
    removed += removeLeftoverTemporaryFiles(JsonFilePreferencesStore::domainFile(preferences, domain));
  removed += removeLeftoverTemporaryFiles(VoiceConversationPersistence::defaultFileURL(paths));
  // The model managers' transfers write into their models folders.
  for (const fs::path& models : {paths.gemmaModelsDirectory(), paths.whisperModelsDirectory()})
    removed += removeTemporaryFilesNamed(models, CurlDownloadSession::kTemporaryFilePrefix);
  return removed;
}

}  // namespace kiv
