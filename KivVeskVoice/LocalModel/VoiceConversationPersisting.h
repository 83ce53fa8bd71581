#pragma once
// What the conversation store needs of the history on disk: the whole archive loaded once, and
// the whole archive saved after each change.
#include "KivVeskVoice/LocalModel/VoiceConversation.h"
#include "KivVeskVoice/LocalModel/VoiceConversationError.h"

#include <expected>
#include <functional>

namespace kiv {

class VoiceConversationPersisting {
 public:
  using LoadResult = std::expected<VoiceConversationArchive, VoiceConversationError>;
  using SaveResult = std::expected<void, VoiceConversationError>;

  virtual ~VoiceConversationPersisting() = default;

  // Calls run one at a time, in the order made; each completion runs once, on the executor
  // the persistence was made with.
  virtual void load(std::function<void(LoadResult)> completion) = 0;
  virtual void save(VoiceConversationArchive archive, std::function<void(SaveResult)> completion) = 0;
};

}  // namespace kiv
